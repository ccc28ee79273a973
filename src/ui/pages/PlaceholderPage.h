#pragma once

#include <QWidget>

class QLabel;

// Stands in a page slot until the page itself is built.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    PlaceholderPage(const QString &chineseTitle, const QString &englishTitle, QWidget *parent = nullptr);
    // With a line saying what the page will offer once it lands.
    PlaceholderPage(const QString &chineseTitle, const QString &englishTitle, const QString &chineseComing,
                    const QString &englishComing, QWidget *parent = nullptr);
    QString title() const;
    QString comingText() const;

private:
    void retranslate();

    QString _chinese;
    QString _english;
    QString _chineseComing;
    QString _englishComing;
    QLabel *_title;
    QLabel *_coming;
};
