#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QPointer>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PathBrowser.hpp"

namespace tovrin {

// The rows and crumbs of the level a path browser shows. The level and its
// crumbs are taken again only when the document, `treeRevision`, the level's
// path or the file changes; a row's texts are made the first time the view
// asks for them and kept until then, so a long level costs only the rows on
// screen, and a banner or a status change costs nothing.
class PathLevelModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The roles of the bin browser's rows, so one row delegate draws both.
    enum Role { TitleRole = Qt::UserRole + 1, DetailRole, ExpandableRole, PathRole };

    explicit PathLevelModel(PathBrowserSource* source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const PathBrowserRow& rowAt(int row) const;
    // The first row whose path is `path`, or -1.
    int rowOf(const std::optional<std::string>& path) const;
    const std::vector<PathCrumb>& crumbs() const { return crumbs_; }

    // Test seams: how often a level was taken and a row's texts made.
    std::uint64_t levelsBuilt() const { return levelsBuilt_; }
    std::uint64_t rowsComputed() const { return rowsComputed_; }

signals:
    // A new level or new crumbs; emitted after the reset.
    void levelChanged();

private:
    struct Key {
        const void* document = nullptr;
        qint64 revision = -1;
        std::string browsePath;
        std::optional<std::filesystem::path> file;
        friend bool operator==(const Key&, const Key&) = default;
    };
    void refresh();

    PathBrowserSource* source_;
    std::optional<Key> key_;
    std::shared_ptr<const PathLevel> level_;
    std::vector<PathCrumb> crumbs_;
    mutable std::vector<std::optional<PathBrowserRow>> rows_;
    mutable std::optional<std::optional<std::string>> lookedUp_;
    mutable int lookedUpRow_ = -1;
    std::uint64_t levelsBuilt_ = 0;
    mutable std::uint64_t rowsComputed_ = 0;
};

}  // namespace tovrin
