#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "TestSupport.h"
#include "pages/PasswordPage.h"

class TestPasswordPage : public QObject
{
    Q_OBJECT

    static QLineEdit *input(PasswordPage &page) { return page.findChild<QLineEdit *>(); }

private slots:
    void init() { resetConsoleState(); }

    void wrongThenEmptyThenRight()
    {
        AppConfig config;
        config.systemName = QStringLiteral("一号库房");
        PasswordPage page(config, QStringLiteral("Secret1"));
        page.show();
        QSignalSpy passed(&page, &PasswordPage::passed);

        QTest::keyClicks(input(page), QStringLiteral("secret1"));
        QTest::keyClick(input(page), Qt::Key_Return);
        QCOMPARE(page.errorText(), QStringLiteral("密码错误，请重新输入"));
        QCOMPARE(input(page)->text(), QString());

        QTest::keyClicks(input(page), QStringLiteral("   "));
        page.verify();
        QCOMPARE(page.errorText(), QStringLiteral("请输入密码"));
        QCOMPARE(input(page)->text(), QStringLiteral("   "));   // an empty try leaves the input alone
        QCOMPARE(passed.count(), 0);

        input(page)->setText(QStringLiteral("  Secret1 "));
        QTest::mouseClick(page.findChild<QPushButton *>(), Qt::LeftButton);
        QCOMPARE(passed.count(), 1);
        QCOMPARE(passed.first().first().value<AppConfig>().systemName, QStringLiteral("一号库房"));
    }

    void eyeRevealsWithoutChangingText()
    {
        PasswordPage page(AppConfig{}, QStringLiteral("x"));
        input(page)->setText(QStringLiteral("abc"));
        QVERIFY(page.isMasked());
        QCOMPARE(input(page)->echoMode(), QLineEdit::Password);
        page.toggleMask();
        QCOMPARE(input(page)->echoMode(), QLineEdit::Normal);
        QCOMPARE(input(page)->text(), QStringLiteral("abc"));
        page.toggleMask();
        QVERIFY(page.isMasked());
    }

    void textsFollowTheLanguage()
    {
        PasswordPage page(AppConfig{}, QStringLiteral("x"));
        page.verify();
        globals::setLanguage(QStringLiteral("EN"));
        QCOMPARE(page.errorText(), QStringLiteral("Please enter password"));
        QCOMPARE(page.findChild<QPushButton *>()->text(), QStringLiteral("Confirm"));
        globals::setLanguage(QStringLiteral("CN"));
    }
};

QTEST_MAIN(TestPasswordPage)
#include "tst_passwordpage.moc"
