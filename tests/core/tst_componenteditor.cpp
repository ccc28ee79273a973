/*
 * Checks how ComponentEditorModel splits edits between per-component copies and the list entries.
 * Field edits such as width and position stay in the copy until commitSave, while picture and
 * binding changes reach the entry at once and survive cancelEdit. The helpers build entries whose
 * name is the id and whose width is 100, and bindings named after the sensor id. The tests also
 * cover rereading the host's list, which keeps copies for ids still present except the one just
 * saved, and removal checked by both position and id.
 */
#include <QtTest>

#include "screendesign/ComponentEditorModel.h"

// The editor's rules for what lives in the edit copy and what goes to the
// list entry at once.
class TestComponentEditor : public QObject
{
    Q_OBJECT
private:
    static ElementViewInfo component(const QString &id, QList<BindDevices> bound = {})
    {
        ElementViewInfo e;
        e.componentId = id;
        e.componentName = id;
        e.width = 100;
        e.bindDevices = bound;
        return e;
    }
    static BindDevices sensor(const QString &id) { return BindDevices{id, id + QStringLiteral("-name"), 0xFFFF5252u, 1.0}; }

private slots:
    void cancelKeepsPictureAndBindingsButNotFields()
    {
        ComponentEditorModel m;
        m.setComponents({component(QStringLiteral("a"), {sensor(QStringLiteral("s1"))})});
        m.startEdit(QStringLiteral("a"));
        m.editCopy(QStringLiteral("a"))->width = 5;
        m.setPicture(QStringLiteral("a"), QStringLiteral("images/new.png"));
        m.removeBinding(QStringLiteral("a"), QStringLiteral("s1"));
        m.cancelEdit(QStringLiteral("a"));
        QVERIFY(!m.isEditing(QStringLiteral("a")));
        const ElementViewInfo &e = m.components().at(0);
        // The width edit lived only in the copy, so cancelling restores the entry's 100.
        QCOMPARE(e.width, 100.0);
        QCOMPARE(e.imgPath, QStringLiteral("images/new.png"));
        QVERIFY(e.bindDevices.isEmpty());
    }

    void bindingDialogReplacesButNeverClears()
    {
        ComponentEditorModel m;
        m.setComponents({component(QStringLiteral("a"), {sensor(QStringLiteral("s1")), sensor(QStringLiteral("s2"))})});
        m.startEdit(QStringLiteral("a"));
        // An empty replacement is ignored and both bindings stay.
        m.replaceBindings(QStringLiteral("a"), {});
        QCOMPARE(m.components().at(0).bindDevices.size(), 2);
        m.replaceBindings(QStringLiteral("a"), {sensor(QStringLiteral("s3"))});
        QCOMPARE(m.components().at(0).bindDevices, QList<BindDevices>{sensor(QStringLiteral("s3"))});
        // The replacement reaches both the entry and the copy, so a later save cannot bring back
        // the old bindings.
        QCOMPARE(m.editCopy(QStringLiteral("a"))->bindDevices, QList<BindDevices>{sensor(QStringLiteral("s3"))});
    }

    void saveCommitsTheCopyWithTheEntrysSensors()
    {
        ComponentEditorModel m;
        m.setComponents({component(QStringLiteral("a")), component(QStringLiteral("b"), {sensor(QStringLiteral("s1"))})});
        // Without startEdit there is no copy, so commitSave returns nothing.
        QVERIFY(!m.commitSave(QStringLiteral("b"), 1));   // not editing: nothing to send
        m.startEdit(QStringLiteral("b"));
        m.editCopy(QStringLiteral("b"))->x = 12.5;
        m.removeBinding(QStringLiteral("b"), QStringLiteral("s1"));
        const auto sent = m.commitSave(QStringLiteral("b"), 1);
        QVERIFY(sent);
        QCOMPARE(sent->x, 12.5);
        QVERIFY(sent->bindDevices.isEmpty());
        // The entry at index 1 now equals exactly what was sent.
        QCOMPARE(m.components().at(1), *sent);
        QVERIFY(!m.isEditing(QStringLiteral("b")));
    }

    // The host's list read again after a refused save: the other cards keep
    // their unsaved edits; a card the host no longer has loses its copy.
    void rereadKeepsTheOtherCardsEdits()
    {
        ComponentEditorModel m;
        m.setComponents({component(QStringLiteral("a")), component(QStringLiteral("b")), component(QStringLiteral("c"))});
        for (const char *id : {"a", "b", "c"})
            m.startEdit(QLatin1String(id));
        m.editCopy(QStringLiteral("a"))->width = 7;
        m.editCopy(QStringLiteral("b"))->x = 999;
        m.editCopy(QStringLiteral("c"))->y = 3;
        // Commits b's copy and ends its edit; b's entry holds x 999 until the reread.
        QVERIFY(m.commitSave(QStringLiteral("b"), 1));   // the save the host then refuses

        m.refreshComponents({component(QStringLiteral("a")), component(QStringLiteral("b"))});
        // The reread entry replaces the committed 999 with the host's 0.
        QCOMPARE(m.components().at(1).x, 0.0);   // what the host holds
        QVERIFY(m.isEditing(QStringLiteral("a")));
        QCOMPARE(m.editCopy(QStringLiteral("a"))->width, 7.0);
        QVERIFY(!m.isEditing(QStringLiteral("b")));
        // b's edit ended at commit, and c is gone from the host's list, so it has no copy.
        QVERIFY(!m.isEditing(QStringLiteral("c")));

        // A new document still ends every edit.
        m.setComponents({component(QStringLiteral("a"))});
        QVERIFY(!m.isEditing(QStringLiteral("a")));
    }

    void removeChecksThePosition()
    {
        ComponentEditorModel m;
        m.setComponents({component(QStringLiteral("a")), component(QStringLiteral("b"))});
        // Index 0 holds a, not b, so the removal is refused; an index past the end is refused too.
        QVERIFY(!m.removeAt(0, QStringLiteral("b")));   // the list moved since the card was drawn
        QVERIFY(m.removeAt(1, QStringLiteral("b")));
        QCOMPARE(m.components().size(), 1);
        QVERIFY(!m.removeAt(5, QStringLiteral("a")));
    }
};

QTEST_GUILESS_MAIN(TestComponentEditor)
#include "tst_componenteditor.moc"
