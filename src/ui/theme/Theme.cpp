/*
 * Gives the console its single dark look: color maps each role to a fixed colour, and the palette,
 * the style sheet, charts and contrast checks all read colours only through it. styleSheet writes
 * its rules with "@Role" placeholders that resolve swaps for colour codes, so a colour changes in
 * one place. install must run once on the application before windows are built; it sets the Fusion
 * style, palette, font and sheet. setRole and styleChart apply the same roles to a widget whose
 * role changes after it is shown, and to a chart, which the sheet does not reach.
 */
#include "theme/Theme.h"

#include <QApplication>
#include <QChart>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QAbstractAxis>
#include <QLegend>
#include <QWidget>

#include <cmath>

namespace theme {

// One fixed colour per role; the palette, the resolved sheet, charts and contrast all read from
// here, so editing a case changes that role everywhere it is used.
QColor color(Role role)
{
    switch (role) {
    case Role::Window: return QColor(0x0f, 0x16, 0x24);
    case Role::Panel: return QColor(0x1e, 0x24, 0x30);
    case Role::Card: return QColor(0x17, 0x20, 0x31);
    case Role::Raised: return QColor(0x2c, 0x34, 0x45);
    case Role::Hover: return QColor(0x38, 0x43, 0x5a);
    case Role::Input: return QColor(0x24, 0x2c, 0x3c);
    case Role::Border: return QColor(0x3a, 0x44, 0x58);
    case Role::Text: return QColor(0xe3, 0xe8, 0xf0);
    case Role::MutedText: return QColor(0x9a, 0xa6, 0xb8);
    case Role::Accent: return QColor(0x21, 0x96, 0xf3);
    case Role::AccentHover: return QColor(0x4d, 0xab, 0xf7);
    case Role::AccentSoft: return QColor(0x1d, 0x35, 0x50);
    case Role::OnAccent: return QColor(0xff, 0xff, 0xff);
    case Role::Alarm: return QColor(0xef, 0x53, 0x50);
    case Role::Warning: return QColor(0xff, 0xb3, 0x00);
    case Role::Ok: return QColor(0x43, 0xa0, 0x47);
    case Role::Offline: return QColor(0x9e, 0x9e, 0x9e);
    case Role::AlarmSoft: return QColor(0x3d, 0x1f, 0x22);
    case Role::WarningSoft: return QColor(0x3d, 0x30, 0x18);
    case Role::OkSoft: return QColor(0x1f, 0x3d, 0x2c);
    case Role::Temperature: return QColor(0xff, 0x6b, 0x6b);
    case Role::Humidity: return QColor(0x4d, 0xab, 0xf7);
    case Role::Day: return QColor(0xf5, 0x9f, 0x00);
    case Role::Night: return QColor(0x79, 0x86, 0xcb);
    }
    // Reached only for a value outside the cases above; the result is an invalid QColor.
    return {};
}

// The "#rrggbb" form (lower case, no alpha) that the sheet expects in place of a placeholder.
QString hex(Role role)
{
    return color(role).name();
}

// One sheet for the whole application, resolved once per call. Rules pick widgets by object name
// (#name), by the role property set through setRole, or by other properties such as tone,
// selected, primary or state; those property selectors are matched when a widget is polished, so
// changing such a property on a shown widget needs the unpolish and polish that setRole does.
// Where two rules meet, the more specific wins: QPushButton[primary="true"] has an attribute
// selector, so it beats the plainer QDialog QPushButton for a dialog's primary button.
QString styleSheet()
{
    // Role names rather than string building: the sheet reads as a sheet.
    QString sheet = QStringLiteral(R"(
QDialog, QMessageBox { background: @Panel; }
QDialog QLabel, QMessageBox QLabel { color: @Text; background: transparent; }
QLabel#dialogTitle, QLabel#confirmTitle { font-size: 17px; font-weight: bold; color: @Text; }
QLabel#fieldCaption, QLabel#sectionCaption, QLabel[role="caption"] { color: @MutedText; font-size: 12px; }
QLabel#currentLabel, QLabel#rowTitle { color: @Text; font-size: 13px; }
QLabel#rowSubtitle, QLabel#emptyText, QLabel[role="muted"] { color: @MutedText; }
QLabel#emptyText { padding: 14px; }
QLabel[role="pageTitle"] { color: @Text; font-size: 17px; font-weight: bold; background: transparent; }
QLabel[role="sectionTitle"] { color: @MutedText; font-weight: bold; background: transparent; }
QLabel[role="alarmText"] { color: @Alarm; }
QLabel[role="warningText"] { color: @Warning; }
QLabel[role="okText"] { color: @Ok; }
QScrollArea[role="listBox"] { border: 1px solid @Border; border-radius: 8px; background: @Input; }
QScrollArea[role="listBox"] > QWidget > QWidget { background: transparent; }
QFrame[role="listRow"] { background: @Card; border-radius: 6px; }
QFrame[role="listRow"]:hover { background: @Hover; }
QLabel[role="listRowText"] { font-size: 15px; color: @Text; }
QLabel[role="headerTitle"] { background: @Panel; color: @Text; font-size: 18px; font-weight: bold;
    border-bottom: 1px solid @Border; }
QLabel[role="cardTitle"] { color: @Text; font-size: 15px; font-weight: bold; }
QLabel[role="alarmEmphasis"] { color: @Alarm; font-size: 15px; font-weight: bold; }
QLabel[role="warningTitle"] { color: @Warning; font-size: 17px; font-weight: bold; }
QLabel[role="note"] { color: @MutedText; font-size: 12px; }
QLabel[role="alarmNote"] { color: @Alarm; font-size: 12px; }
QLabel[role="badge"], QLabel[role="okBadge"], QLabel[role="warningBadge"] {
    background: @Raised; color: @Text; border-radius: 6px; padding: 5px 12px; font-size: 14px; font-weight: bold; }
QLabel[role="okBadge"] { background: @OkSoft; color: #7ee2a8; }
QLabel[role="warningBadge"] { background: @WarningSoft; color: @Warning; }
QLabel[role="warningNotice"] { background: @WarningSoft; color: @Warning; border-radius: 8px; padding: 10px 12px; }
QWidget[role="cardBody"] { background: @Card; }
QFrame[role="tile"] { background: @Input; border: 1px solid @Border; border-radius: 8px; }
QLabel[role="emptyTitle"] { color: @MutedText; font-size: 15px; }
QLabel[role="groupTitle"] { color: @AccentHover; font-weight: bold; }
QLabel[role="notice"] { background: @AccentSoft; color: @AccentHover; border-radius: 6px; padding: 6px 10px; }
QCheckBox[picked="true"] { color: @AccentHover; }
QWidget[role="chip"] { background: @AccentSoft; border-radius: 12px; }
QWidget[role="chip"] QLabel { color: @Text; }
QWidget[role="chip"] QToolButton { color: @AccentHover; border: none; background: transparent; }
QLabel[role="chip"] { background: @AccentSoft; color: @AccentHover; border-radius: 11px; padding: 3px 10px; }
QScrollArea[role="transparent"], QScrollArea[role="transparent"] > QWidget > QWidget { background: transparent; }

QWidget[role="page"] { background: @Window; }
QWidget[role="header"] { background: @Panel; border: none; border-bottom: 1px solid @Border; }
QWidget[role="card"] { background: @Card; border: 1px solid @Border; border-radius: 10px; }
QFrame[role="rule"] { background: @Border; border: none; max-height: 1px; }

QLineEdit, QComboBox, QDateTimeEdit, QSpinBox, QPlainTextEdit, QTextEdit {
    background: @Input; color: @Text; border: 1px solid @Border; border-radius: 6px; padding: 6px 9px;
    selection-background-color: @Accent; selection-color: @OnAccent; }
/* Every password field masks with the same dot. The rule names no parent: a
   field takes its mask when its echo mode is set, before it is polished. */
QLineEdit { lineedit-password-character: 8226; }
QLineEdit:focus, QComboBox:focus, QDateTimeEdit:focus, QSpinBox:focus { border-color: @Accent; }
QLineEdit:disabled, QComboBox:disabled { color: @MutedText; }
QComboBox QAbstractItemView { background: @Panel; color: @Text; border: 1px solid @Border;
    selection-background-color: @Accent; selection-color: @OnAccent; }
QCheckBox, QRadioButton { color: @Text; background: transparent; spacing: 8px; }
/* A box that is visible before it is ticked, and a third look for "some
   of them" (a batch over sensors whose switches differ). */
QCheckBox::indicator { width: 18px; height: 18px; image: url(:/assets/check/off.svg); }
QCheckBox::indicator:checked { image: url(:/assets/check/on.svg); }
QCheckBox::indicator:indeterminate { image: url(:/assets/check/partial.svg); }
QCheckBox::indicator:unchecked:disabled { image: url(:/assets/check/disabled.svg); }

QDialog QPushButton, QPushButton[role="button"] {
    background: @Raised; color: @Text; border: 1px solid @Border; border-radius: 6px; padding: 7px 16px; }
QDialog QPushButton:hover, QPushButton[role="button"]:hover { background: @Hover; }
QDialog QPushButton:disabled, QPushButton[role="button"]:disabled { color: @MutedText; background: @Panel; }
QPushButton[role="button"]:checked { background: @Accent; border-color: @Accent; color: @OnAccent; }
QPushButton[primary="true"], QPushButton[role="primaryButton"] {
    background: @Accent; border: 1px solid @Accent; color: @OnAccent; font-weight: bold; border-radius: 6px;
    padding: 7px 16px; }
QPushButton[primary="true"]:hover, QPushButton[role="primaryButton"]:hover { background: @AccentHover; }
QPushButton[primary="true"]:disabled, QPushButton[role="primaryButton"]:disabled {
    background: @Raised; border-color: @Border; color: @MutedText; }
QPushButton[role="dangerButton"] { background: @Alarm; border: 1px solid @Alarm; color: @OnAccent; font-weight: bold;
    border-radius: 6px; padding: 7px 16px; }
QPushButton[role="dangerButton"]:hover { background: #f26d6a; }
QPushButton[role="outlineButton"] { background: transparent; color: @AccentHover; border: 1px solid @Accent;
    border-radius: 6px; padding: 7px 16px; }
QPushButton[role="outlineButton"]:hover { background: @AccentSoft; }
QPushButton[role="warningButton"] { background: @Warning; color: @Window; border: none; border-radius: 6px;
    padding: 8px 20px; font-weight: bold; font-size: 14px; }
QPushButton[role="warningButton"]:hover { background: #ffc53d; }
QPushButton[role="warningButton"]:disabled, QPushButton[role="outlineButton"]:disabled {
    background: @Raised; color: @MutedText; border-color: @Border; }
QPushButton[role="textButton"] { background: transparent; color: @AccentHover; border: none; padding: 8px 14px;
    font-weight: bold; font-size: 14px; min-width: 72px; }
QPushButton[role="textButton"]:hover { background: @AccentSoft; border-radius: 6px; }
QPushButton[role="textButton"]:disabled { color: @MutedText; }
QPushButton[role="linkButton"] { border: none; background: transparent; color: @AccentHover; padding: 6px 8px; }
QPushButton[role="linkButton"]:hover { text-decoration: underline; }
QPushButton#modeButton { padding: 9px 0; }
QPushButton#modeButton[selected="true"] { background: @Accent; border-color: @Accent; color: @OnAccent; font-weight: bold; }
QPushButton#switchButton { padding: 3px 10px; font-size: 12px; background: transparent; border-color: @Accent; color: @AccentHover; }
QDialog QToolButton { background: transparent; border: none; border-radius: 4px; padding: 3px; }
QDialog QToolButton:hover { background: @Hover; }
QToolButton#addButton { background: @Accent; border-radius: 6px; padding: 6px; }

QFrame#gatewayRow { background: @Card; border: 1px solid @Raised; border-radius: 8px; }
QFrame#gatewayRow[current="true"] { background: @AccentSoft; border: 1px solid @Accent; }
QFrame#gatewayRow[selected="true"] { background: #2a3350; border: 1px dashed @AccentHover; }
QFrame#currentPanel { background: @Card; border-radius: 8px; }
QFrame#lanPanel { background: @OkSoft; border: 1px solid #2e7d4f; border-radius: 8px; }
QLabel#lanPanelTitle { color: #7ee2a8; font-weight: bold; }
QLabel#lanPanelText { color: #b9dcc7; }
QScrollArea#gatewayList, QScrollArea#gatewayList > QWidget > QWidget#listBody { background: transparent; border: none; }

QLabel[role="dialogTitle"] { font-size: 17px; font-weight: bold; color: @Text; }

QWidget#systemSettingsPage, QWidget#settingsContent { background: @Window; }
#systemSettingsPage QLabel#pageTitle { font-size: 22px; font-weight: 600; color: @Text; }
#systemSettingsPage QFrame#card { background: @Card; border: 1px solid @Border; border-radius: 10px; }
#systemSettingsPage QToolButton#sectionHeader { border: none; background: transparent; font-size: 16px;
    color: @MutedText; padding: 10px 4px; text-align: left; }
#systemSettingsPage QToolButton#sectionHeader[open="true"] { color: @AccentHover; font-weight: 600; }
#systemSettingsPage QLabel.rowLabel { font-size: 15px; color: @Text; }
#systemSettingsPage QLabel#hostStatus { font-size: 14px; padding: 8px 12px; border-radius: 6px; }
#systemSettingsPage QLabel#hostStatus[tone="info"] { background: @AccentSoft; color: @AccentHover; }
#systemSettingsPage QLabel#hostStatus[tone="error"] { background: @AlarmSoft; color: @Alarm; }
#systemSettingsPage QLabel#hostStatus[tone="ok"] { background: transparent; color: @MutedText; font-size: 13px; padding: 0; }
#systemSettingsPage QLabel#pollingError { color: @Alarm; font-size: 13px; }
#systemSettingsPage QLineEdit { padding: 6px 8px; font-size: 14px; lineedit-password-character: 8226; }
#systemSettingsPage QLineEdit:disabled { background: @Panel; color: @MutedText; }
#systemSettingsPage QPushButton#passwordBox { border: 1px solid @Border; border-radius: 6px; padding: 6px 12px;
    font-size: 16px; background: @Input; color: @Text; text-align: left; letter-spacing: 2px; }
#systemSettingsPage QPushButton#restartPlan, #systemSettingsPage QPushButton#systemInfo,
#systemSettingsPage QPushButton#addSensorNet, #systemSettingsPage QPushButton#reread {
    border: 1px solid @Accent; border-radius: 6px; padding: 6px 14px; font-size: 14px; background: transparent;
    color: @AccentHover; }
#systemSettingsPage QPushButton:disabled { color: @MutedText; border-color: @Border; }
#systemSettingsPage QFrame#sensorCard { background: @Input; border: 1px solid @Border; border-radius: 8px; }
QDialog#restartSheet { background: @Panel; border-top: 1px solid @Border; }
QDialog#restartSheet QPushButton { border: none; font-size: 16px; padding: 12px; color: @Text; background: transparent; }
QDialog#restartSheet QPushButton:hover { background: @AccentSoft; }
QDialog#restartSheet QPushButton#restartCancel { color: @MutedText; }

/* Detail pages: a title bar, bands between sections, status figures, pills. */
QFrame[role="titleBar"] { background: @AccentSoft; border: none; }
QToolButton[role="titleButton"] { border: none; padding: 8px; border-radius: 6px; background: transparent; }
QToolButton[role="titleButton"]:hover { background: @Hover; }
QLabel[role="titleText"] { color: @Text; font-size: 18px; font-weight: bold; background: transparent; }
QToolButton[role="iconButton"] { border: none; background: transparent; }
QToolButton[role="iconButton"]:hover { background: @Hover; border-radius: 4px; }
QLabel[role="band"] { background: @Panel; color: @MutedText; font-size: 13px; }
QLabel[role="headingText"] { color: @MutedText; font-size: 15px; font-weight: bold; }
QLabel[role="message"] { color: @MutedText; font-size: 14px; }
QLabel[role="statusCaption"] { color: @MutedText; font-size: 13px; }
QLabel[role="statusValue"] { color: @Text; font-size: 30px; font-weight: bold; }
QLabel[role="stateBadge"] { background: @Raised; color: @Text; border-radius: 9px; padding: 2px 10px; font-size: 12px; }
QLabel[role="stateBadge"][tone="ok"] { background: @Ok; color: @OnAccent; }
QLabel[role="stateBadge"][tone="alarm"] { background: @Alarm; color: @OnAccent; }
QLabel[role="stateBadge"][tone="warning"] { background: @Warning; color: @Window; }
QPushButton[role="actionButton"] { background: @Accent; color: @OnAccent; border: none; border-radius: 8px; font-size: 12px; }
QPushButton[role="actionButton"][tone="ok"] { background: @Ok; }
QPushButton[role="actionButton"]:hover { border: 1px solid @Text; }
QPushButton[role="pill"] { background: @Raised; color: @Text; border: 1px solid @Border; border-radius: 16px;
    padding: 6px 14px; font-size: 13px; }
QPushButton[role="pill"]:hover { background: @Hover; }
QPushButton[role="pill"]:disabled { background: @Card; color: @MutedText; border-color: @Card; }
QPushButton[role="pill"]#queryButton { background: @Accent; border-color: @Accent; color: @OnAccent; }
QToolButton[role="segment"] { background: transparent; color: @MutedText; border: 1px solid @Accent;
    padding: 0 14px; font-size: 13px; }
QToolButton[role="segment"][selected="true"] { background: @Accent; color: @OnAccent; }
QToolButton[role="segment"][side="left"] { border-top-left-radius: 18px; border-bottom-left-radius: 18px; }
QToolButton[role="segment"][side="right"] { border-top-right-radius: 18px; border-bottom-right-radius: 18px; }
QLabel[role="stateBadge"][tone="unknown"] { background: @Raised; color: @MutedText; }
QLabel[role="countdown"] { color: @AccentHover; font-weight: bold; min-width: 40px; }
QLabel[role="alarmNotice"] { background: @AlarmSoft; color: @Text; border: 1px solid @Alarm; border-radius: 8px;
    padding: 8px 12px; }
QLabel[role="warningMark"] { color: @Warning; font-size: 18px; }
QLabel[role="valueBadge"] { color: @Text; }
QPushButton[role="limitLink"] { color: @AccentHover; border: none; text-decoration: underline; background: transparent; }
QWidget#detailBody { background: @Window; }
QFrame#pagingBox { background: @Card; border: 1px solid @Border; border-radius: 18px; }
QLabel#pageCounter { color: @Text; font-weight: bold; padding: 0 8px; }
QTableView[role="historyTable"] { background: @Card; alternate-background-color: @Input; color: @Text;
    gridline-color: @Border; border: 1px solid @Border; border-radius: 8px; font-size: 14px;
    selection-background-color: @AccentSoft; selection-color: @Text; }
QTableView[role="historyTable"] QHeaderView::section { background: @Panel; color: @AccentHover; font-weight: bold;
    padding: 8px; border: none; border-bottom: 1px solid @Border; }

/* The window's title bar and its tools. */
QFrame#titleBar { background: @Panel; border-bottom: 1px solid @Border; }
QFrame#titleBar QLabel#title { color: @Text; font-size: 19px; font-weight: bold; }
QFrame#titleBar QLabel#hostLabel { color: @MutedText; font-size: 14px; }
QFrame#toolGroup QToolButton { color: @Text; border: 1px solid @Border; border-radius: 16px; padding: 0 12px;
    background: @Raised; }
QFrame#toolGroup QToolButton:hover { background: @Hover; }
QFrame#toolGroup QToolButton[on="true"] { background: @OkSoft; border-color: @Ok; }
QFrame#toolGroup QToolButton[alarm="true"] { background: @Alarm; border-color: @Alarm; color: @OnAccent; font-weight: bold; }
QFrame#toolGroup QToolButton[problem="true"] { border: 2px solid @Warning; }
QFrame#toolGroup QToolButton::menu-indicator { image: none; width: 0; }
QFrame#toolGroup QLabel#toolPushStatus { color: @Text; border-radius: 16px; padding: 0 12px; background: @AlarmSoft; }
QFrame#toolGroup QLabel#toolPushStatus[isOnline="true"] { background: @OkSoft; }
QFrame#channelBadge { background: @Ok; border-radius: 12px; }
QFrame#channelBadge[tone="accent"] { background: @Accent; }
QFrame#channelBadge[tone="alarm"] { background: @Alarm; }
QFrame#channelBadge QLabel { color: @OnAccent; font-size: 13px; background: transparent; }

/* Alarm marks and notes that float over a page. */
QPushButton#alarmBadge { background: @Alarm; color: @OnAccent; border: none; border-radius: 9px; padding: 2px 8px;
    font-weight: bold; }
QPushButton#alarmBadge:hover { background: #d84340; }
QToolButton#alarmAcknowledge { color: @Text; font-size: 15px; padding: 4px 30px 4px 10px; border: 1px solid @Text;
    border-radius: 4px; background: transparent; }
QToolButton#alarmAcknowledge::menu-button { width: 22px; border: none; border-left: 1px solid @MutedText;
    background: transparent; subcontrol-origin: padding; subcontrol-position: right center; }
QToolButton#alarmAcknowledge::menu-arrow { image: url(:/assets/menu/arrow-white.svg); width: 10px; height: 10px; }
QToolButton#alarmAcknowledge:disabled { color: @MutedText; border-color: @MutedText; }
QFrame#overlaySnackBar { background: @Alarm; border-radius: 8px; }
QFrame#overlaySnackBar QLabel { color: @OnAccent; font-size: 14px; background: transparent; }

/* The screens before the window: the start screen and the password gate. */
QWidget#startScreen { background: @Window; }
QWidget#startScreen QLabel#startTitle { color: @Text; font-size: 26px; font-weight: bold; }
QWidget#startScreen QLabel#startStatus { color: @MutedText; font-size: 16px; }
QWidget#passwordPage { background: @Window; }
#passwordPage QLabel#heading { color: @Text; font-size: 22px; font-weight: 600; }
#passwordPage QLineEdit { padding: 8px; font-size: 15px; }
#passwordPage QLabel#error { color: @Alarm; font-size: 13px; }
#passwordPage QLabel#status { color: @MutedText; font-size: 14px; }
#passwordPage QPushButton { background: @Accent; color: @OnAccent; border: none; border-radius: 6px; font-size: 16px; }
#passwordPage QPushButton:hover { background: @AccentHover; }
#passwordPage QPushButton#switchHost { background: transparent; color: @AccentHover; border: 1px solid @Border; font-size: 14px; }

/* A check box drawn as a track with its knob; a large time field. */
QCheckBox[role="switch"] { color: @Text; spacing: 10px; }
QCheckBox[role="switch"]::indicator { width: 38px; height: 20px; image: url(:/assets/switch/off.svg); }
QCheckBox[role="switch"]::indicator:checked { image: url(:/assets/switch/on.svg); }
QDateTimeEdit[role="bigField"] { padding: 8px; font-size: 20px; }

/* The push record list, the host's connection alert, the journal's health line. */
QWidget#pushRecordPage, QListView#pushRecordList { background: @Window; }
QFrame#pushRecordBar { background: @AccentSoft; }
QFrame#pushRecordBar QLabel { color: @Text; font-size: 17px; background: transparent; }
QToolButton#pushRecordBack { border: none; background: transparent; }
QLabel#pushRecordEmpty { color: @MutedText; font-size: 16px; }
QFrame#webSocketAlert { background: @Alarm; border: none; }
QFrame#webSocketAlert QLabel { color: @OnAccent; font-size: 14px; background: transparent; }
QFrame#webSocketAlert QToolButton { border: none; background: transparent; }
QLabel#journalHealth { background: @Alarm; color: @OnAccent; padding: 6px 10px; border-radius: 4px; font-weight: bold; }
QLabel#dataAge { background: rgba(60, 60, 60, 200); color: @Text; border-radius: 8px; padding: 1px 8px; font-size: 12px; }

/* The live list and the pages still to come. */
#MonitoringHostListPage QToolButton#refreshButton { background: @Accent; border: none; border-radius: 16px; }
#MonitoringHostListPage QToolButton#refreshButton:hover { background: @AccentHover; }
#MonitoringHostListPage QLabel#emptyState { color: @MutedText; font-size: 16px; }
QLabel#placeholderTitle { font-size: 20px; color: @MutedText; }
QLabel#comingText { font-size: 14px; color: @MutedText; }

/* History: the trend card, the statistics card and their side tabs. */
QWidget#trendCard { background: @Card; border-radius: 12px; }
QWidget#trendCard QChartView { background: transparent; }
QWidget#humidityTemperatureStats { background: @Card; border-radius: 12px; }
#humidityTemperatureStats QLabel { color: @Text; }
#humidityTemperatureStats QComboBox { border-radius: 4px; padding: 2px 8px; }
QToolButton[role="sideTab"] { background: @Raised; color: @MutedText; border: none; border-radius: 8px; font-size: 12px; }
QToolButton[role="sideTab"]:hover { background: @Hover; }
QToolButton[role="sideTab"][selected="true"] { background: @Accent; color: @OnAccent; font-weight: bold; }
QToolButton[role="primaryButton"] { background: @Accent; color: @OnAccent; border: none; border-radius: 6px; padding: 5px 12px; }
QToolButton[role="primaryButton"]:hover { background: @AccentHover; }
QPushButton[role="smallButton"] { background: @Accent; color: @OnAccent; border: none; border-radius: 4px; padding: 2px 8px; }
QPushButton[role="smallButton"][tone="ok"] { background: @Ok; }
QPushButton[role="hourButton"] { text-align: left; background: @Input; color: @Text; border: 1px solid @Raised;
    border-radius: 4px; padding: 3px 6px; }
QPushButton[role="hourButton"]:hover { background: @Hover; }
QWidget#dayRow { background: @Input; border-radius: 6px; }
QWidget#dayRow[selectedDay="true"] { background: @AccentSoft; }
QFrame[role="vrule"] { background: @Raised; border: none; max-width: 1px; }
#humidityTemperatureStats QLabel[role="temperatureText"] { color: @Temperature; }
#humidityTemperatureStats QLabel[role="humidityText"] { color: @Humidity; }
#humidityTemperatureStats QLabel[role="dayTitle"] { color: @Day; font-weight: bold; }
#humidityTemperatureStats QLabel[role="nightTitle"] { color: @Night; font-weight: bold; }
QFrame#analysisCard { background: @Raised; border-radius: 10px; }
QFrame#analysisCard[tone="alarm"] { background: @AlarmSoft; }
QFrame#analysisCard[tone="accent"] { background: @AccentSoft; }
QFrame#analysisCard[tone="ok"] { background: @OkSoft; }
QFrame#analysisCard QLabel { background: transparent; }
#humidityTemperatureStats QLabel[role="analysisTitle"] { font-weight: bold; font-size: 15px; }
#humidityTemperatureStats QLabel[role="analysisTitle"][tone="alarm"] { color: @Alarm; }
#humidityTemperatureStats QLabel[role="analysisTitle"][tone="accent"] { color: @AccentHover; }
#humidityTemperatureStats QLabel[role="analysisTitle"][tone="ok"] { color: @Ok; }
#humidityTemperatureStats QLabel[role="analysisValue"] { font-weight: bold; color: @Text; }

QLabel[role="strong"] { font-weight: bold; }
QLabel[role="summaryLine"] { border: 1px solid @Border; border-radius: 6px; padding: 6px; background: @Input; }
/* Named under the statistics card too: its own "QLabel" rule would outrank them there. */
QLabel[role="figure"] { font-weight: bold; font-size: 16px; }
QLabel[role="figure"][tone="temperature"], #humidityTemperatureStats QLabel[role="figure"][tone="temperature"] { color: @Temperature; }
QLabel[role="figure"][tone="humidity"], #humidityTemperatureStats QLabel[role="figure"][tone="humidity"] { color: @Humidity; }
QLabel[role="figure"][tone="day"], #humidityTemperatureStats QLabel[role="figure"][tone="day"] { color: @Day; }
QLabel[role="figure"][tone="night"], #humidityTemperatureStats QLabel[role="figure"][tone="night"] { color: @Night; }
QWidget#dialogShade { background: rgba(0, 0, 0, 90); }

/* The data screen page: its header, sections, upload steps and settings. */
QWidget#dashBoardPage, QWidget#assetsContent, QWidget#componentList, QWidget#componentViewport { background: @Window; }
QFrame#dashHeader { background: @Panel; }
QFrame#dashHeader QToolButton { background: @Raised; border-radius: 6px; padding: 3px; }
QFrame#dashHeader QToolButton:disabled { background: @Hover; }
QLabel[role="pageHeading"] { font-size: 22px; font-weight: 700; color: @Text; }
QLabel[role="sectionHeading"] { font-size: 17px; font-weight: 600; color: @Text; }
QToolButton#settingsHeader { font-size: 16px; font-weight: 600; color: @Text; border: none; }
QProgressBar[role="thinProgress"] { background: @Raised; border: none; border-radius: 4px; }
QProgressBar[role="thinProgress"]::chunk { background: @Accent; border-radius: 4px; }
QPushButton#fileSelector { color: @AccentHover; border: 1px dashed @Accent; border-radius: 8px; padding: 8px 12px;
    background: @Card; }
QPushButton#fileSelector[missing="true"] { color: @Alarm; border-color: @Alarm; }
QFrame#stepConnector { background: @Border; border: none; }
QFrame#stepConnector[done="true"] { background: @Ok; }
QPushButton[role="stepButton"] { background: @Card; border: 1.5px solid @Accent; border-radius: 8px; }
QPushButton[role="stepButton"]:hover { background: @AccentSoft; }
QPushButton[role="stepButton"][state="done"] { border-color: @Ok; }
QPushButton[role="stepButton"][state="off"] { border-color: @MutedText; }
QLabel[role="stepBadge"] { background: @Accent; color: @OnAccent; border-radius: 11px; font-weight: 700; }
QLabel[role="stepBadge"][state="done"] { background: @Ok; }
QLabel[role="stepBadge"][state="off"] { background: @MutedText; color: @Window; }
QLabel[role="stepText"] { color: @AccentHover; font-weight: 600; background: transparent; }
QLabel[role="stepText"][state="done"] { color: @Ok; }
QLabel[role="stepText"][state="off"] { color: @MutedText; }

/* The screen components being edited. */
QFrame[role="componentCard"] { background: @Card; border: 1px solid @Border; border-radius: 10px; }
QFrame[role="componentCard"][editing="true"] { background: @Input; border-color: @AccentHover; }
QFrame[role="componentCard"] QLabel { background: transparent; }
QLabel[role="chipText"] { background: transparent; color: @Text; }
QToolButton[role="chipRemove"] { background: transparent; color: @MutedText; border: none; }
QPushButton[role="flatButton"] { color: @AccentHover; background: transparent; border: 1px solid @Accent; border-radius: 6px;
    padding: 4px 12px; }
QPushButton[role="flatButton"]:hover { background: @AccentSoft; }
QPushButton[role="flatButton"][tone="alarm"] { color: @Alarm; border-color: @Alarm; }
QPushButton[role="flatButton"][tone="muted"] { color: @MutedText; border-color: @MutedText; }

/* The HDMI layout page: its menu, its card and the section tiles. */
QWidget#layoutMenu, QWidget#layoutCard { background: @Card; border-radius: 8px; }
QPushButton[role="menuItem"] { text-align: left; padding: 8px 10px; border: none; border-radius: 6px;
    background: transparent; color: @Text; }
QPushButton[role="menuItem"]:checked { background: @AccentSoft; font-weight: bold; color: @AccentHover; }
QPushButton[role="choiceButton"] { text-align: left; padding: 6px 10px; }
QLabel[role="tileId"] { color: @OnAccent; background: transparent; font-size: 26px; font-weight: bold; }
QLabel[role="tileType"] { color: @OnAccent; background: transparent; font-size: 13px; }
QLabel[role="largeMuted"] { font-size: 20px; color: @MutedText; }

QFrame#sideMenu { background: @Panel; border-right: 1px solid @Border; }
QFrame#sideMenu QToolButton { color: @Text; border: none; border-radius: 8px; padding: 6px; text-align: left; font-size: 14px; }
QFrame#sideMenu QToolButton:hover { background: @Hover; }
QFrame#sideMenu QToolButton:checked { background: @Accent; color: @OnAccent; }

QFrame#sensorPanel { background: @Panel; border: none; border-left: 1px solid @Border; }

QMenu { background: @Panel; color: @Text; border: 1px solid @Border; padding: 4px; }
QMenu::item { padding: 6px 24px 6px 28px; border-radius: 4px; }
QMenu::item:selected { background: @Accent; color: @OnAccent; }
QToolTip { background: @Panel; color: @Text; border: 1px solid @Border; padding: 4px; }

QTableView, QTableWidget, QListView, QListWidget, QTreeView {
    background: @Input; alternate-background-color: @Card; color: @Text; gridline-color: @Border;
    border: none; selection-background-color: @Accent; selection-color: @OnAccent; }
QHeaderView::section { background: @Panel; color: @MutedText; border: none; border-bottom: 1px solid @Border;
    border-right: 1px solid @Border; padding: 6px; font-weight: bold; }
QTableCornerButton::section { background: @Panel; border: none; }

QCalendarWidget QWidget { alternate-background-color: @Card; }
QCalendarWidget QAbstractItemView:enabled { background: @Input; color: @Text;
    selection-background-color: @Accent; selection-color: @OnAccent; }
QCalendarWidget QAbstractItemView:disabled { color: @MutedText; }
QCalendarWidget QToolButton { color: @Text; background: transparent; }
QCalendarWidget QWidget#qt_calendar_navigationbar { background: @Panel; }

QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: @Border; border-radius: 4px; min-height: 24px; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }
QScrollBar::handle:horizontal { background: @Border; border-radius: 4px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
    // Every "@Name" in the sheet must be a name in resolve's table; an unknown one, or one with
    // different letter case, stays in the sheet as written.
    return resolve(sheet);
}

// Swaps each "@Name" placeholder in the given text for its colour code and returns the result;
// text with no placeholders comes back unchanged. Each name is searched across the whole text
// once, case-sensitively, in the table's order, so every occurrence is replaced on that one pass.
QString resolve(QString sheet)
{
    // Order matters because replacement is plain substring search: if "@Alarm" ran before
    // "@AlarmSoft", the text "@AlarmSoft" would become the Alarm colour code followed by "Soft". A
    // new name that begins with an existing one has to be listed ahead of it; names that only
    // contain another name without its "@", such as "@OnAccent" with "Accent", are not affected.
    static const std::pair<const char *, Role> names[] = {
        {"@Window", Role::Window},       {"@Panel", Role::Panel},   {"@Card", Role::Card},
        {"@Raised", Role::Raised},       {"@Hover", Role::Hover},   {"@Input", Role::Input},
        {"@Border", Role::Border},       {"@Text", Role::Text},     {"@MutedText", Role::MutedText},
        {"@AccentHover", Role::AccentHover}, {"@AccentSoft", Role::AccentSoft}, {"@Accent", Role::Accent}, {"@OnAccent", Role::OnAccent},
        {"@AlarmSoft", Role::AlarmSoft}, {"@WarningSoft", Role::WarningSoft}, {"@OkSoft", Role::OkSoft},
        {"@Alarm", Role::Alarm},         {"@Warning", Role::Warning}, {"@Ok", Role::Ok},
        {"@Offline", Role::Offline},     {"@Temperature", Role::Temperature}, {"@Humidity", Role::Humidity},
        {"@Day", Role::Day},             {"@Night", Role::Night},
    };
    // Longest names first ("@AccentHover" before "@Accent") by the order above.
    for (const auto &[name, role] : names)
        sheet.replace(QLatin1String(name), hex(role));
    // By now every listed name is gone from the text, so the later, shorter names cannot match
    // what the longer ones left.
    return sheet;
}

namespace {

// The palette reaches what the sheet does not name: widgets without a matching rule, and text the
// style paints from palette roles. Where a sheet rule sets a colour, that rule wins for the
// widgets it matches.
QPalette palette()
{
    QPalette p;
    // Backgrounds use the darker roles and text the light ones, matching the sheet's rules for the
    // same widgets.
    p.setColor(QPalette::Window, color(Role::Window));
    p.setColor(QPalette::WindowText, color(Role::Text));
    p.setColor(QPalette::Base, color(Role::Input));
    p.setColor(QPalette::AlternateBase, color(Role::Card));
    p.setColor(QPalette::Text, color(Role::Text));
    p.setColor(QPalette::PlaceholderText, color(Role::MutedText));
    // Buttons take the same raised colour and text as QDialog QPushButton in the sheet, so an
    // unstyled button matches a styled one.
    p.setColor(QPalette::Button, color(Role::Raised));
    p.setColor(QPalette::ButtonText, color(Role::Text));
    p.setColor(QPalette::BrightText, color(Role::OnAccent));
    p.setColor(QPalette::Highlight, color(Role::Accent));
    p.setColor(QPalette::HighlightedText, color(Role::OnAccent));
    p.setColor(QPalette::ToolTipBase, color(Role::Panel));
    p.setColor(QPalette::ToolTipText, color(Role::Text));
    p.setColor(QPalette::Link, color(Role::AccentHover));
    // Light, Midlight, Mid, Dark and Shadow are the shades a style draws bevels and frames with;
    // here they come from the dark roles so no light edge shows.
    p.setColor(QPalette::Light, color(Role::Hover));
    p.setColor(QPalette::Midlight, color(Role::Raised));
    p.setColor(QPalette::Mid, color(Role::Border));
    p.setColor(QPalette::Dark, color(Role::Panel));
    p.setColor(QPalette::Shadow, color(Role::Window));
    // Runs after the calls above: setColor without a group sets every group, so doing this first
    // would have the Disabled text overwritten again. Only these three text roles are dimmed when
    // disabled; backgrounds keep their colour.
    for (auto group : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, group, color(Role::MutedText));
    // Returned by value; install hands it to the application.
    return p;
}

} // namespace

// Call once on the application before windows are shown, so widgets are polished with these
// settings from the start. The style comes first, then palette and font, then the sheet, whose
// rules are applied on top of the palette.
void install(QApplication &app)
{
    // Fusion draws from the palette and honours style-sheet rules across platforms, so the look
    // does not depend on the system's native style.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(palette());
    // One family for all text; Chinese falls back to whatever CJK font the
    // system has.
    QFont font(QStringLiteral("Microsoft YaHei"));
    // The families are tried in this order for each character, the last being the generic
    // sans-serif, so text in any script finds a font when the first families lack its glyphs.
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    // Ten points for all text that no rule sizes; rules with font-size (in pixels) override it for
    // the widgets they match.
    font.setPointSize(10);
    app.setFont(font);
    // Built and resolved here, so the sheet always holds the colours color returns at that moment.
    app.setStyleSheet(styleSheet());
}

// Sets the role property the sheet's [role="..."] selectors match, and makes a shown widget pick
// up the new rules at once. A widget not yet polished needs nothing more: it takes the rules when
// first shown or laid out.
void setRole(QWidget *widget, const char *role)
{
    // Stored as a QString, the type the sheet compares [role="..."] against.
    widget->setProperty("role", QString::fromLatin1(role));
    // A widget already polished (shown, or measured by its layout) keeps its
    // old rules until it is polished again.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        // Unpolish then polish makes the style match the rules again against the new property;
        // without it a widget keeps the look of its old role.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

// Charts are painted by the chart itself, not through the sheet, so this sets the same roles
// directly: card background with no border, text colours for title and legend, muted labels and
// border-coloured lines on the axes.
void styleChart(QChart *chart)
{
    chart->setBackgroundBrush(color(Role::Card));
    chart->setBackgroundPen(Qt::NoPen);
    // The plot area draws no background of its own, so the card colour set just above shows
    // through behind the series.
    chart->setPlotAreaBackgroundVisible(false);
    chart->setTitleBrush(color(Role::Text));
    chart->legend()->setLabelColor(color(Role::Text));
    const QColor muted = color(Role::MutedText);
    const QColor grid = color(Role::Border);
    // Covers only the axes attached when this runs; call it after the chart's axes are added, and
    // again for an axis added later.
    for (QAbstractAxis *axis : chart->axes()) {
        axis->setLabelsColor(muted);
        axis->setLinePenColor(grid);
        axis->setGridLineColor(grid);
        // darker(130) shows minor lines darker than the border-coloured major lines, so the two
        // kinds stay apart.
        axis->setMinorGridLineColor(grid.darker(130));
    }
}

// The contrast ratio between two colours, from 1.0 for equal colours up to 21.0 for white against
// black. The result is the same whichever colour comes first, and alpha is ignored. Traced: white
// has luminance 1 and black 0, so (1 + 0.05) / (0 + 0.05) = 21.
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        // Turns a channel from 0.0 to 1.0 into linear light: small values are divided by 12.92,
        // the rest raised to the power 2.4. For example 0.5 gives about 0.214 and 0.02 gives about
        // 0.00155.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        // The weights add up to 1, so luminance runs from 0.0 for black to 1.0 for white, with
        // green counting most.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The brighter colour's luminance goes on top, so the ratio is never below 1; the 0.05 added
    // to each keeps black from giving a division by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace theme
