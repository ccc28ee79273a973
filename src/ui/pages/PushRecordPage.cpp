/*
 * Shows push records on a full page with a back bar, an acknowledge button and a title that says
 * whether any records exist. The records go into a PushRecordModel, whose roles give each row's
 * alarm and offline flags and three text lines. A delegate paints each row from those roles as a
 * rounded card of fixed height. With no records the page shows a centred empty label instead of
 * the list, and closing the page emits closed before the base close handling runs.
 */
#include "pages/PushRecordPage.h"

#include "alarmviews/AlarmAckButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "widgets/Icons.h"
#include "theme/Theme.h"

namespace {
constexpr int RowHeight = 84;

// Draws one record: the dot, three lines, and the light red background of an
// alarm. Painting rows instead of building widgets keeps 500 rows cheap.
class PushRecordDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Every row is RowHeight tall at the view's width, which matches the list's uniform item
        // sizes.
        return QSize(option.rect.width(), RowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool alarm = index.data(PushRecordModel::IsAlarmRole).toBool();
        // An offline device is not well whether or not the host flagged the
        // sample as an alarm: its row is marked like an alarm's, with the
        // grey dot of an offline device, and never with the healthy green.
        const bool offline = index.data(PushRecordModel::IsOfflineRole).toBool();
        const bool alert = alarm || offline;
        // Inset 12 px at the sides and 4 px top and bottom, so an 84-pixel row shows a 76-pixel
        // card with 8 px between cards.
        const QRect card = option.rect.adjusted(12, 4, -12, -4);
        // Saved and restored so the pen, brush and font changes do not leak into other rows.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(theme::color(alert ? theme::Role::Alarm : theme::Role::Border));
        // The console's dark cards; an alarm keeps a red edge and a red tint.
        painter->setBrush(theme::color(alert ? theme::Role::AlarmSoft : theme::Role::Card));
        painter->drawRoundedRect(card, 6, 6);
        painter->setPen(Qt::NoPen);
        // Alarm wins over offline when both flags are set.
        painter->setBrush(alarm     ? theme::color(theme::Role::Alarm)
                          : offline ? theme::color(theme::Role::Offline)
                                    : theme::color(theme::Role::Ok));
        // A 5-pixel-radius dot centred 18 px in from the card's top-left corner.
        painter->drawEllipse(QPoint(card.left() + 18, card.top() + 18), 5, 5);

        QFont font = option.font;
        const QFontMetrics metrics(font);
        const int left = card.left() + 34;
        // Text runs from 34 px into the card to 8 px short of its right edge; longer lines are cut
        // with an ellipsis.
        const int width = card.right() - left - 8;
        int y = card.top() + 8;
        const QString lines[] = {index.data(PushRecordModel::AddressLineRole).toString(),
                                 index.data(PushRecordModel::ContentLineRole).toString(),
                                 index.data(PushRecordModel::TimeLineRole).toString()};
        const QColor colours[] = {theme::color(theme::Role::Text), theme::color(theme::Role::Text), theme::color(theme::Role::MutedText)};
        // Lines go top to bottom, each one font height plus 4 px below the last; only the first,
        // the address line, is bold.
        for (int i = 0; i < 3; ++i) {
            font.setBold(i == 0);
            painter->setFont(font);
            painter->setPen(colours[i]);
            painter->drawText(QRect(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(lines[i], Qt::ElideRight, width));
            y += metrics.height() + 4;
        }
        painter->restore();
    }
};
} // namespace

PushRecordPage::PushRecordPage(const QList<PushRecord> &records, const DeviceStore *devices, AlarmCenter *alarms,
                               QWidget *parent)
    : QWidget(parent)
    , _title(new QLabel(this))
    , _model(new PushRecordModel(records, devices, this))
{
    setObjectName(QStringLiteral("pushRecordPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("pushRecordBar"));
    bar->setFixedHeight(52);
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("pushRecordBack"));
    back->setIcon(Icons::icon(Icons::Name::Back, theme::color(theme::Role::Text)));
    back->setIconSize(QSize(22, 22));
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    barLayout->addWidget(back);
    // The bell appears in the bar only when there are no records.
    if (records.isEmpty()) {
        auto *bell = new QLabel(bar);
        bell->setPixmap(Icons::pixmap(Icons::Name::Bell, theme::color(theme::Role::Text), 20));
        barLayout->addWidget(bell);
    }
    // The title was created with the page as its parent and is moved into the bar here.
    _title->setParent(bar);
    _title->setText(records.isEmpty() ? globals::tr(QStringLiteral("暂无推送记录"), QStringLiteral("No push records"))
                                      : globals::tr(QStringLiteral("最近500条推送记录"), QStringLiteral("Latest 500 push records")));
    barLayout->addWidget(_title, 1);
    // The acknowledge button gets the same records and alarm centre as the page.
    barLayout->addWidget(new AlarmAckButton(records, alarms, bar));
    layout->addWidget(bar);

    if (records.isEmpty()) {
        auto *empty = new QLabel(globals::tr(QStringLiteral("暂无推送记录"), QStringLiteral("No push records")), this);
        empty->setObjectName(QStringLiteral("pushRecordEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty, 1);
        // Returns before any list view is built, so an empty page never has one.
        return;
    }
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("pushRecordList"));
    _list->setModel(_model);
    // The delegate is parented to the list and is deleted with it.
    _list->setItemDelegate(new PushRecordDelegate(_list));
    _list->setUniformItemSizes(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(_list, 1);
}

QString PushRecordPage::titleText() const
{
    return _title->text();
}

void PushRecordPage::closeEvent(QCloseEvent *event)
{
    // Emitted before the base handler, so receivers run while the close is still in progress.
    emit closed();
    QWidget::closeEvent(event);
}
