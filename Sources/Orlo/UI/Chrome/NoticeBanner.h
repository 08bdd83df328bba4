#pragma once

#include "OrloShell/Workspace/WorkspaceLoad.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace orlo {

// The warnings at the top of the workspace window's detail column: how the
// workspace file loaded (or that it is read-only), and that Claude Code is
// missing. No buttons; a row goes when its cause does. No height without rows.
class NoticeBanner : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString symbol;
        QColor tint;
        QString message;
        bool operator==(const Row&) const = default;
    };

    explicit NoticeBanner(QWidget* parent = nullptr);

    // saveFailure: why the last write of the workspace failed, shown until
    // one lands.
    void setState(const std::optional<WorkspaceLoadNotice>& notice, bool isReadOnly, bool claudeMissing,
                  const std::optional<QString>& saveFailure = std::nullopt);
    const QList<Row>& rows() const { return m_rows; }
    static QList<Row> rows(const std::optional<WorkspaceLoadNotice>& notice, bool isReadOnly, bool claudeMissing,
                           const std::optional<QString>& saveFailure = std::nullopt);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Row> m_rows;
};

} // namespace orlo
