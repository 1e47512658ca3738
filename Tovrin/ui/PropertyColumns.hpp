#pragma once

#include <algorithm>

#include <QRect>

namespace tovrin {

// The columns every property table shares: a 3-point mark (or clear gutter),
// then Key and Value sharing what the 70-point Type column leaves, 8 points
// apart, inside 12 points at each side. Value takes three fifths of the
// share: keys are short names, values run long, and a narrow window must
// leave the values room to be read. Tables whose types are declared type
// names ("SegmentStrongReference") take a wider Type column, fitted to their
// texts.
struct PropertyColumns {
    static constexpr int markWidth = 3;
    static constexpr int typeWidth = 70;
    static constexpr int declaredTypeWidth = 160;
    static constexpr int spacing = 8;
    static constexpr int sideInset = 12;
    static constexpr int keyShare = 2;
    static constexpr int valueShare = 3;

    QRect mark, key, type, value;
    friend bool operator==(const PropertyColumns&, const PropertyColumns&) = default;

    static PropertyColumns of(const QRect& row, int typeColumn = typeWidth) {
        const QRect inner = row.adjusted(sideInset, 0, -sideInset, 0);
        const int free = std::max(0, inner.width() - markWidth - typeColumn - 3 * spacing);
        const int key = free * keyShare / (keyShare + valueShare);
        PropertyColumns c;
        c.mark = QRect(inner.left(), inner.top(), markWidth, inner.height());
        c.key = QRect(c.mark.right() + 1 + spacing, inner.top(), key, inner.height());
        c.type = QRect(c.key.right() + 1 + spacing, inner.top(), typeColumn, inner.height());
        c.value = QRect(c.type.right() + 1 + spacing, inner.top(), free - key, inner.height());
        return c;
    }

    // A table's columns fitted to its texts: Type as wide as its widest type
    // needs, from `typeWidth` up to `declaredTypeWidth`; when Key is then
    // narrower than its widest key, it takes the difference from Type, down
    // to `typeWidth`, so keys stay readable before types keep their width.
    // Value keeps its share either way.
    static PropertyColumns fitted(const QRect& row, int widestKey, int widestType) {
        const int type = std::clamp(widestType, typeWidth, declaredTypeWidth);
        PropertyColumns c = of(row, type);
        const int give = std::min(std::max(0, widestKey - c.key.width()), type - typeWidth);
        c.key.setWidth(c.key.width() + give);
        c.type = QRect(c.key.right() + 1 + spacing, c.type.top(), type - give, c.type.height());
        return c;
    }
};

}  // namespace tovrin
