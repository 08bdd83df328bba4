#pragma once

#include "Orlo/Onboarding/DemoDriver.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace orlo {

class LiquidMetalButton;
class NotificationDelivering;
class NotificationPrefsStore;
class OnboardingFlow;
class OnboardingLook;
class SaveFailureNotice;

// One of the attention step's two choices: a check box, a title and a
// detail; the whole row is the button.
class AttentionChoice : public QAbstractButton {
    Q_OBJECT

public:
    AttentionChoice(const QString& title, const QString& detail, OnboardingLook* look, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    QSize sizeHint() const override { return {520, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_detail;
    OnboardingLook* m_look;
    bool m_on = false;
};

// The second step: whether waiting work reaches the notch and whether it may
// make a sound, written straight into the notification preferences, while
// the real notch, held open, plays an example. "Next" asks the desktop for
// permission to notify when attention is on, without waiting for it.
class AttentionStepCard : public QWidget {
    Q_OBJECT

public:
    AttentionStepCard(OnboardingFlow* flow, NotificationPrefsStore* store, DemoDriver driver,
                      NotificationDelivering* notifier, OnboardingLook* look, QWidget* parent = nullptr);
    ~AttentionStepCard() override;

    AttentionChoice* showChoice() const { return m_show; }
    AttentionChoice* quietChoice() const { return m_quiet; }
    QLabel* consequence() const { return m_consequence; }
    LiquidMetalButton* nextButton() const { return m_next; }
    // The clock the example's times are taken from (tests fix it).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Sends the example for the current choices and holds the notch open.
    void appear();

private:
    void refresh();
    void next();

    OnboardingFlow* m_flow;
    NotificationPrefsStore* m_store;
    DemoDriver m_driver;
    NotificationDelivering* m_notifier;
    AttentionDemo::ChipState m_sent;
    AttentionChoice* m_show = nullptr;
    AttentionChoice* m_quiet = nullptr;
    QLabel* m_consequence = nullptr;
    LiquidMetalButton* m_next = nullptr;
    bool m_appeared = false;
    SaveFailureNotice* m_saveFailure = nullptr;
};

} // namespace orlo
