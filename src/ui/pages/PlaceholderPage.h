#pragma once

#include <QWidget>

class QLabel;

// Stands in a page slot until the page itself is built.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    PlaceholderPage(const QString &chineseTitle, const QString &englishTitle, QWidget *parent = nullptr);
    QString title() const;

private:
    void retranslate();

    QString _chinese;
    QString _english;
    QLabel *_title;
};
