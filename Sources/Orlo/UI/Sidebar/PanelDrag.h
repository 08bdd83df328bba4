#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QMimeData;
class QPixmap;
class QWidget;

namespace orlo {

// A panel dragged by its sidebar row travels as plain text: "orlo-panel:"
// followed by the panel's id. Rows, grid cards and the pane grid take it;
// project cards refuse drops while one is dragged.
namespace PanelDrag {

inline constexpr const char* prefix = "orlo-panel:";

QString payload(const QString& panelId);
// The panel id of a payload: the text after the exact prefix, none when the
// text lacks the prefix or nothing follows it.
std::optional<QString> panelId(const QString& text);

// True while a panel drag started here runs. Qt has no drag pasteboard to
// read, so the drag sets this around its nested loop.
bool isDraggingPanel();

// Drags the panel from the source widget (a nested event loop, as QDrag
// runs it); answers the action the drop took.
Qt::DropAction start(QWidget* source, const QString& panelId, const QPixmap& preview);

// Marks a panel drag as running, for the span of a drag that runs elsewhere.
class Scope {
public:
    explicit Scope(const QString& panelId);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace PanelDrag

// The drop side of a sidebar target that takes dragged panels.
struct PanelDropDelegate {
    std::function<void(bool isTargeted)> onTargeted;
    std::function<void(const QString& panelId)> onDrop;

    // A drag is taken when it carries text.
    static bool validates(const QMimeData* data);
    void entered() const;
    void exited() const;
    // Clears the highlight, then takes any drop with text and hands a panel
    // payload's id to onDrop in a later turn of the event loop, so the target
    // may be rebuilt by the drop. False for a drop without text.
    bool performDrop(const QMimeData* data) const;
};

// Routes a widget's drag events to a delegate; the widget accepts drops from
// then on. Owned by the widget.
class PanelDropTarget : public QObject {
    Q_OBJECT

public:
    PanelDropTarget(QWidget* widget, PanelDropDelegate delegate);
    void setDelegate(PanelDropDelegate delegate) { m_delegate = std::move(delegate); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PanelDropDelegate m_delegate;
};

} // namespace orlo
