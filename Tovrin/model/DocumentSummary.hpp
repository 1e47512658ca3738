#pragma once

#include <QString>

namespace tovrin {

class DocumentModel;

// The status bar's summary of the open document ("root #4  ·  4 objs  ·  LE");
// empty when nothing is open.
QString statusSummary(const DocumentModel& model);
// The file name without its last extension; "Tovrin" without a file.
QString windowTitle(const DocumentModel& model);

}  // namespace tovrin
