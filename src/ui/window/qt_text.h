#pragma once
// The station's 8-bit texts as Qt strings and back.

#include <QByteArrayView>
#include <QColor>
#include <QString>
#include <QStringDecoder>

#include <string>

#include "results/colours.h"

namespace velmira::ui {

// UTF-8 when the bytes are valid UTF-8, else Latin-1 (logs and language files of the
// 8-bit code pages), so no byte is ever shown as a replacement mark.
inline QString Qs(const std::string& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
// Texts typed by the operator or given on the command line, in the system's encoding.
inline std::string Ss(const QString& text) { return text.toLocal8Bit().toStdString(); }
inline QColor Qc(Rgb c) { return QColor(c.r, c.g, c.b); }

} // namespace velmira::ui
