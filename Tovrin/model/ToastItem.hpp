#pragma once

#include <optional>

#include <QString>
#include <QUuid>

namespace tovrin {

// In this order; chooses the banner's icon and colour.
enum class ToastKind { success, error, warning, info };

// One banner. Every banner gets a fresh id, so two with the same texts are
// still two banners. The lifetime is kept so that views and tests can read it.
struct ToastItem {
    QUuid id;
    ToastKind kind = ToastKind::info;
    QString title;
    std::optional<QString> message;
    double lifetime = 0;

    friend bool operator==(const ToastItem& a, const ToastItem& b) {
        return a.id == b.id && a.kind == b.kind && a.title == b.title && a.message == b.message;
    }
};

}  // namespace tovrin
