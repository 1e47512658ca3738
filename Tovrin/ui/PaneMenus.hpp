#pragma once

#include <functional>

#include "Tovrin/ui/EllipsisMenuButton.hpp"

class QPropertyAnimation;

namespace tovrin {

// The titles the export items carry in the panes' menus and in File → Export.
namespace ExportItemTitles {
QString otioAvid();
QString otioDravis();
QString markersTXT();
QString markersXML();
}  // namespace ExportItemTitles

// An ellipsis menu of a properties pane's header. It is there only while what
// the pane examines allows its actions, and fades in and out as that changes.
class PaneMenu : public EllipsisMenuButton {
    Q_OBJECT
public:
    PaneMenu(const QString& helpText, const QString& accessibleName, QWidget* parent);
    // Fades in or out over 0.16 s (at once while animations are off); the
    // button is hidden once it has faded out.
    void setShown(bool shown);
    bool isShown() const { return shown_; }

private:
    bool shown_ = true;
    QPropertyAnimation* fade_ = nullptr;
};

// The exports of a bin composition: both OTIO flavours and its markers in
// either format.
class AVBExportMenu : public PaneMenu {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> exportOTIODravis;
        std::function<void()> exportOTIOAvid;
        std::function<void()> exportMarkersTXT;
        std::function<void()> exportMarkersStreamItems;
    };
    explicit AVBExportMenu(Actions actions, QWidget* parent = nullptr);
};

// The exports of an AAF composition: the companion OTIO project and its
// markers in either format.
class AAFExportMenu : public PaneMenu {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> exportOTIODravis;
        std::function<void()> exportMarkersTXT;
        std::function<void()> exportMarkersStreamItems;
    };
    explicit AAFExportMenu(Actions actions, QWidget* parent = nullptr);
};

// The export of an xmeml sequence: the companion OTIO project.
class FCPExportMenu : public PaneMenu {
    Q_OBJECT
public:
    explicit FCPExportMenu(std::function<void()> exportOTIODravis, QWidget* parent = nullptr);
};

// What a First Bin offers: its conversion into an ordinary bin.
class AVBBINFActionMenu : public PaneMenu {
    Q_OBJECT
public:
    explicit AVBBINFActionMenu(std::function<void()> convertToABIN, QWidget* parent = nullptr);
};

}  // namespace tovrin
