#pragma once

#include "Orlo/Onboarding/OnboardingCommits.h"
#include "Orlo/UI/Chrome/GlassGraduation.h"
#include "Orlo/UI/Chrome/GlassTreatment.h"
#include "Orlo/UI/Theme/OrloTheme.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <optional>

namespace orlo {

class GlassLadder;
class OnboardingFlow;
class OnboardingLook;
class OnboardingStepLayout;
class SaveFailureNotice;
class ThemeStore;
class WorkspaceController;

// The miniature of a workspace window beside the theme choices: the space's
// sidebar with its first project and one agent panel, glazed as the theme
// and glass level would glaze the real window, over the desktop's own
// picture (the ground colour when there is none). It takes no clicks.
class WorkspacePreview : public QWidget {
    Q_OBJECT

public:
    explicit WorkspacePreview(OnboardingLook* look, QWidget* parent = nullptr);

    void setInputs(const WorkspacePreviewContent& content, GlassGraduation graduation, const GlassTreatment& treatment);
    const WorkspacePreviewContent& content() const { return m_content; }
    const GlassTreatment& treatment() const { return m_treatment; }
    // The desktop's picture it is drawn over, cut to fill the card; none
    // draws the ground colour. The preview asks for the process's own.
    void setWallpaper(std::optional<QImage> picture);
    const std::optional<QImage>& wallpaper() const { return m_wallpaper; }
    // The panel's band and rim opacities for the inputs (the fixed ones when opaque).
    PanelGlassChrome panelChrome() const;
    static constexpr double scale = 0.85;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingLook* m_look;
    WorkspacePreviewContent m_content;
    GlassGraduation m_graduation = GlassLevels::defaultLevel;
    GlassTreatment m_treatment;
    std::optional<QImage> m_wallpaper;
};

// One theme in the list: its icon, title and detail, a check when chosen.
class ThemeOption : public QAbstractButton {
    Q_OBJECT

public:
    ThemeOption(OrloTheme theme, OnboardingLook* look, QWidget* parent = nullptr);
    OrloTheme theme() const { return m_theme; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {400, 52}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OrloTheme m_theme;
    OnboardingLook* m_look;
    bool m_selected = false;
};

// The last step: the four themes (Glass with its ladder) applied at once,
// beside the live miniature. "Next" ends the welcome.
class ThemeStepCard : public QWidget {
    Q_OBJECT

public:
    ThemeStepCard(OnboardingFlow* flow, ThemeStore* store, WorkspaceController* workspace,
                  GlassGraduationStore* graduation, OnboardingLook* look, QWidget* parent = nullptr);

    QList<ThemeOption*> options() const { return m_options; }
    GlassLadder* ladder() const { return m_ladder; }
    WorkspacePreview* preview() const { return m_preview; }
    OnboardingStepLayout* layoutView() const { return m_layout; }
    void choose(OrloTheme theme);

    static WorkspacePreviewContent previewContent(const WorkspaceController& workspace,
                                                  const std::optional<QString>& spaceId)
    {
        return WorkspacePreviewContent::of(workspace, spaceId);
    }

private:
    void refresh();

    OnboardingFlow* m_flow;
    ThemeStore* m_store;
    WorkspaceController* m_workspace;
    GlassGraduationStore* m_graduation;
    QList<ThemeOption*> m_options;
    GlassLadder* m_ladder = nullptr;
    WorkspacePreview* m_preview = nullptr;
    OnboardingStepLayout* m_layout = nullptr;
    SaveFailureNotice* m_saveFailure = nullptr;
};

} // namespace orlo
