#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class QVBoxLayout;

namespace orlo {

class GlassGraduationStore;
class GlassLadder;
class PanelRowDensityStore;
class SaveFailureNotice;
class ThemeStore;

// One choice of the Appearance pane: a 32-point picture, a title and an
// optional subtitle, and a check mark when chosen.
class AppearanceChoiceRow : public QAbstractButton {
    Q_OBJECT

public:
    AppearanceChoiceRow(QString title, QString subtitle, std::function<void(QPainter&, const QRectF&)> picture,
                        QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_subtitle;
    std::function<void(QPainter&, const QRectF&)> m_picture;
    bool m_selected = false;
};

// The Appearance pane: the four themes (the glass ladder under Glass while it
// is chosen) and the sidebar's two row densities. Every click writes its
// store at once; a write the settings file refuses is told at the pane's foot.
class AppearanceSettingsView : public QScrollArea {
    Q_OBJECT

public:
    AppearanceSettingsView(ThemeStore* themes, PanelRowDensityStore* density, GlassGraduationStore* glass,
                           QWidget* parent = nullptr);

    QList<AppearanceChoiceRow*> themeRows() const { return m_themeRows; }
    QList<AppearanceChoiceRow*> densityRows() const { return m_densityRows; }
    GlassLadder* ladder() const { return m_ladder; }
    SaveFailureNotice* saveFailureNotice() const { return m_saveFailure; }

private:
    void refresh();

    QPointer<ThemeStore> m_themes;
    QPointer<PanelRowDensityStore> m_density;
    QList<AppearanceChoiceRow*> m_themeRows;
    QList<AppearanceChoiceRow*> m_densityRows;
    GlassLadder* m_ladder = nullptr;
    SaveFailureNotice* m_saveFailure = nullptr;
};

} // namespace orlo
