#include "pages/PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/Globals.h"

PlaceholderPage::PlaceholderPage(const QString &chineseTitle, const QString &englishTitle, QWidget *parent)
    : QWidget(parent)
    , _chinese(chineseTitle)
    , _english(englishTitle)
    , _title(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    _title->setAlignment(Qt::AlignCenter);
    _title->setStyleSheet(QStringLiteral("font-size:20px;color:#607d8b;"));
    layout->addWidget(_title);
    retranslate();
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &PlaceholderPage::retranslate);
}

QString PlaceholderPage::title() const
{
    return _title->text();
}

void PlaceholderPage::retranslate()
{
    _title->setText(globals::tr(_chinese, _english));
}
