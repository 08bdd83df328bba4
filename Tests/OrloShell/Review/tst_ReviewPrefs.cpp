/*
 * Checks that the reviewer and layout choices survive in a settings file and that unusable stored
 * values fall back to a default without being overwritten. A test seeds an INI file of its own,
 * puts a store over it, and compares what the store reports with what a separate QSettings object
 * finds in the file. Signal counts show that setting the same value again is not a change. The
 * stores take a raw pointer to the settings, so the settings are declared first and outlive them.
 */
#include "OrloShell/Review/ReviewLayoutPrefsStore.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orlo;

namespace {

// A settings file of its own, read back through a second object as the next
// start would.
struct SettingsFile {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("orlo.ini")); }
    std::unique_ptr<QSettings> open() const { return std::make_unique<QSettings>(path(), QSettings::IniFormat); }
    // A missing key comes back as an invalid QVariant, which the tests use to mean that nothing is
    // stored.
    QVariant stored(const char* key) const { return open()->value(QString::fromLatin1(key)); }
};

} // namespace

class ReviewPrefsTest : public QObject {
    Q_OBJECT

private slots:
    void storedReviewerIsReadBackAndUnusableValuesAreAutomatic()
    {
        // An invalid QVariant stands for an absent key. Matching is exact, so "Codex" with a
        // capital gives no agent although "codex" does.
        const struct {
            QVariant stored;
            std::optional<AgentID> agent;
        } cases[] = {
            {QVariant(), std::nullopt},
            {QStringLiteral("codex"), AgentID::codex},
            {QStringLiteral("claude-code"), AgentID::claudeCode},
            {QStringLiteral("Codex"), std::nullopt},
            {QStringLiteral("gemini"), std::nullopt},
        };
        for (const auto& c : cases) {
            SettingsFile file;
            {
                // The inner scope destroys this object, which writes the values out before the
                // file is opened again for the store.
                auto settings = file.open();
                if (c.stored.isValid())
                    settings->setValue(ReviewerPrefsStore::agentKey, c.stored);
                settings->setValue(ReviewerPrefsStore::modelKey, QStringLiteral("  opus "));
            }
            auto settings = file.open();
            ReviewerPrefsStore store(settings.get());
            QCOMPARE(store.agentId(), c.agent);
            // Read exactly as stored; only edits are trimmed.
            QCOMPARE(store.modelId(), std::optional<QString>("  opus "));
            // Flushes whatever the store may have written on reading, so the check below would
            // notice a replaced or removed value.
            settings->sync();
            // An unusable value stays stored until the user picks again.
            QCOMPARE(file.stored(ReviewerPrefsStore::agentKey), c.stored);
        }
    }

    void changesAreWrittenThroughAtOnce()
    {
        SettingsFile file;
        auto settings = file.open();
        ReviewerPrefsStore store(settings.get());
        QSignalSpy agentChanged(&store, &ReviewerPrefsStore::agentIdChanged);
        QSignalSpy modelChanged(&store, &ReviewerPrefsStore::modelIdChanged);

        store.setAgentId(AgentID::codex);
        // Trimmed before it is stored: "  gpt-5 \n" is kept as "gpt-5", and setting "gpt-5" again
        // further down is therefore no change.
        store.setModelId(QStringLiteral("  gpt-5 \n"));
        settings->sync();
        QCOMPARE(file.stored(ReviewerPrefsStore::agentKey).toString(), QStringLiteral("codex"));
        QCOMPARE(file.stored(ReviewerPrefsStore::modelKey).toString(), QStringLiteral("gpt-5"));
        QCOMPARE(store.modelId(), std::optional<QString>("gpt-5"));

        // The same values again change nothing.
        store.setAgentId(AgentID::codex);
        store.setModelId(QStringLiteral("gpt-5"));
        // Counted before the resets below, so the 1 is the first edit alone.
        QCOMPARE(agentChanged.count(), 1);
        QCOMPARE(modelChanged.count(), 1);

        // Automatic keeps the model; spaces only remove it.
        store.setAgentId(std::nullopt);
        settings->sync();
        // Choosing no agent removes the key instead of storing an empty value, so the next start
        // reads it as never set.
        QVERIFY(!file.stored(ReviewerPrefsStore::agentKey).isValid());
        QCOMPARE(store.modelId(), std::optional<QString>("gpt-5"));
        // Trims to nothing, which is treated like no model at all.
        store.setModelId(QStringLiteral("   "));
        settings->sync();
        QVERIFY(!file.stored(ReviewerPrefsStore::modelKey).isValid());
        QCOMPARE(store.modelId(), std::nullopt);
        // With no agent chosen, the first selectable one is what actually gets used.
        QCOMPARE(store.effectiveAgent(), ReviewerPrefsStore::selectable().first());
    }

    void layoutDefaultsToSideBySideAndWritesOnlyChanges()
    {
        const struct {
            QVariant stored;
            DiffLayout layout;
        } cases[] = {
            {QVariant(), DiffLayout::sideBySide},
            {QStringLiteral("inline"), DiffLayout::inlineLayout},
            {QStringLiteral("sideBySide"), DiffLayout::sideBySide},
            {QStringLiteral("columns"), DiffLayout::sideBySide},
        };
        for (const auto& c : cases) {
            SettingsFile file;
            // The temporary settings object is destroyed at the end of the statement, which writes
            // the value to the file before it is opened below.
            if (c.stored.isValid())
                file.open()->setValue(ReviewLayoutPrefsStore::layoutKey, c.stored);
            auto settings = file.open();
            ReviewLayoutPrefsStore store(settings.get());
            QCOMPARE(store.layout(), c.layout);
            // Sets the layout already in effect, which must write nothing: an absent key stays
            // absent, and "columns" stays stored although it reads as side by side.
            store.setLayout(c.layout);
            settings->sync();
            QCOMPARE(file.stored(ReviewLayoutPrefsStore::layoutKey), c.stored);
        }
        SettingsFile file;
        auto settings = file.open();
        ReviewLayoutPrefsStore store(settings.get());
        QSignalSpy changed(&store, &ReviewLayoutPrefsStore::layoutChanged);
        // A fresh file starts side by side, so this is a real change and gives one signal.
        store.setLayout(DiffLayout::inlineLayout);
        settings->sync();
        QCOMPARE(file.stored(ReviewLayoutPrefsStore::layoutKey).toString(), QStringLiteral("inline"));
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(ReviewPrefsTest)
#include "tst_ReviewPrefs.moc"
