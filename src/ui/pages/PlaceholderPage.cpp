/*
 * Shows a centred, translated title and a wrapping line saying what is coming, and rebuilds both
 * texts on every language change. The shorter constructor delegates with empty coming texts, and
 * retranslate then shows a generic coming line.
 */
#include "pages/PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/Globals.h"

// Empty coming texts make retranslate fall back to the generic line.
PlaceholderPage::PlaceholderPage(const QString &chineseTitle, const QString &englishTitle, QWidget *parent)
    : PlaceholderPage(chineseTitle, englishTitle, QString(), QString(), parent)
{
}

PlaceholderPage::PlaceholderPage(const QString &chineseTitle, const QString &englishTitle, const QString &chineseComing,
                                 const QString &englishComing, QWidget *parent)
    : QWidget(parent)
    , _chinese(chineseTitle)
    , _english(englishTitle)
    , _chineseComing(chineseComing)
    , _englishComing(englishComing)
    , _title(new QLabel(this))
    , _coming(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    _title->setAlignment(Qt::AlignCenter);
    _title->setObjectName(QStringLiteral("placeholderTitle"));
    layout->addWidget(_title);
    _coming->setObjectName(QStringLiteral("comingText"));
    _coming->setAlignment(Qt::AlignCenter);
    _coming->setWordWrap(true);
    layout->addWidget(_coming);
    layout->addStretch(1);
    retranslate();
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &PlaceholderPage::retranslate);
}

QString PlaceholderPage::title() const
{
    return _title->text();
}

QString PlaceholderPage::comingText() const
{
    return _coming->text();
}

void PlaceholderPage::retranslate()
{
    _title->setText(globals::tr(_chinese, _english));
    // Only the Chinese coming text decides: if it is empty, the generic line is shown even when an
    // English one was given.
    _coming->setText(_chineseComing.isEmpty() ? globals::tr(QStringLiteral("此页面即将提供"), QStringLiteral("This page is coming"))
                                              : globals::tr(_chineseComing, _englishComing));
}
