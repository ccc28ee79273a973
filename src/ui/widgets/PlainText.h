#pragma once

#include <QLabel>
#include <QString>

// Host text (device names, the system name, organisations, messages) is
// data, never markup. Qt renders a tooltip, and a label left at
// Qt::AutoText, as HTML whenever Qt::mightBeRichText guesses so: a device
// named `Rack 3 <img src="/dev/zero">` would make Qt read that file the
// moment the tooltip shows. Every tooltip or label carrying host text goes
// through here.
namespace plaintext {

// A tooltip that shows `text` exactly as written. Escaping alone is not
// enough: Qt guesses again on the escaped text, and "A &amp; B" (no tag, no
// "&lt;") would be shown with its entity. So the escaped text is always
// wrapped in a paragraph Qt takes for rich text, whose only markup is ours;
// pre-wrap keeps the host's spaces and line breaks. Empty stays empty (no
// tooltip at all).
inline QString toolTip(const QString &text)
{
    if (text.isEmpty())
        return QString();
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// Gives `label` its text as plain text, whatever the text looks like.
inline void setText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

} // namespace plaintext
