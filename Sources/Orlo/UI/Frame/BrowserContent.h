#pragma once

#include "Orlo/UI/Frame/FrameServices.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace orlo {

// A browser panel's content: its live page when the workspace has a navigator
// for it, the notice of an account that no longer exists, the notice that the
// page can't be shown (with "Retry"), or an empty area that opens the
// navigator as soon as it shows. Chosen again on every change of the
// workspace's navigators.
class BrowserContent : public QWidget {
    Q_OBJECT

public:
    enum class State { live, revoked, unavailable, opening };

    BrowserContent(const FrameServices& services, QWidget* parent = nullptr);
    void setPanel(const Panel& panel, const QString& projectId);
    void refresh();

    State state() const { return m_state; }
    const std::optional<QString>& navigatorError() const { return m_navigatorError; }
    void setNavigatorError(const std::optional<QString>& error);
    QString noticeText() const;
    QPushButton* noticeButton() const { return m_button; }
    QWidget* liveView() const { return m_live; }

    // Opens the panel's navigator; records why it failed.
    void openNavigator();
    // Rebuilds the page under the account its space uses now.
    void reloadUnderSpaceAccount();
    // Lets an agent panel drive this page; a failure's text for the alert.
    std::optional<QString> arm(const QString& agentPanelId);
    // The account the panel's space uses now: its name, "Home" by default.
    QString currentIdentityName() const;

    static QString missingAccountText();
    static QString unavailableText();

signals:
    // A rebuild under the space's account worked (the frame clears the
    // dismissed drift).
    void reloaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showNotice(bool revoked, const QString& message, const QString& button);
    void showLive(NavigatorController* controller);
    void clearNotice();

    const FrameServices& m_services;
    Panel m_panel;
    QString m_projectId;
    State m_state = State::opening;
    std::optional<QString> m_navigatorError;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_notice = nullptr;
    class NoticeSymbol* m_symbol = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_button = nullptr;
    QWidget* m_placeholder = nullptr;
    QPointer<QWidget> m_live;
    QPointer<NavigatorController> m_liveController;
    bool m_revokedNotice = false;
};

} // namespace orlo
