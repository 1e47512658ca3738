#pragma once

#include <QString>

namespace tovrin {

class DocumentModel;

// The status bar's summary of the open document ("root #4  ·  4 objs  ·  LE");
// empty when nothing is open.
QString statusSummary(const DocumentModel& model);
// The window's title as Qt takes it: the file name without its last
// extension ("Tovrin" without a file) and the "[*]" that the window shows as
// "*" while the document has unsaved changes (`setWindowModified`).
QString windowTitle(const DocumentModel& model);
// The title as the window shows it: the name, then "*" while there are
// unsaved changes.
QString shownWindowTitle(const DocumentModel& model);

}  // namespace tovrin
