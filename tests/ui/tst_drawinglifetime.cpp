// Nothing the cards draw is kept past the application that drew it: a
// pixmap kept in a static would be destroyed after the application, when
// the window system it belongs to is gone. Two applications one after the
// other in one process; the second must draw its own.

#include <QApplication>
#include <QLabel>

#include <cstdio>

#include "cards/CardWidgets.h"
#include "cards/DeviceItem.h"

namespace {

struct Drawn
{
    qint64 icon = 0;
    qint64 cardPicture = 0;
};

// What one application's cards draw, named by the pixmaps' identities.
Drawn drawOnce(int &argc, char **argv)
{
    QApplication app(argc, argv);
    Drawn drawn;
    drawn.icon = cardicons::pixmap(cardicons::Icon::Device, 36).cacheKey();
    DeviceDetailCustom entry;
    entry.deviceDetail.id = QStringLiteral("th-001");
    entry.deviceDetail.state = QStringLiteral("online");
    DeviceItem card{DeviceItemCallbacks{}};
    card.setEntry(entry, 0);
    drawn.cardPicture = card.findChild<QLabel *>(QStringLiteral("picture"))->pixmap().cacheKey();
    // The same application asks again: it may keep what it drew.
    if (cardicons::pixmap(cardicons::Icon::Device, 36).cacheKey() != drawn.icon)
        std::fprintf(stderr, "note: the icon was drawn twice within one application\n");
    return drawn;
}

} // namespace

int main(int argc, char **argv)
{
    const Drawn first = drawOnce(argc, argv);
    const Drawn second = drawOnce(argc, argv);
    int failures = 0;
    const auto expectFresh = [&failures](const char *what, qint64 before, qint64 after) {
        const bool fresh = before != 0 && after != 0 && before != after;
        std::printf("%s %s\n", fresh ? "PASS  :" : "FAIL! :", what);
        failures += fresh ? 0 : 1;
    };
    expectFresh("card icon drawn anew by the next application", first.icon, second.icon);
    expectFresh("generic device picture drawn anew by the next application", first.cardPicture, second.cardPicture);
    return failures == 0 ? 0 : 1;
}
