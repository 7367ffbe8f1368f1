#pragma once
// The station's 8-bit texts (settings, language file) as Qt strings and back.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <string>

namespace velmira::ui {

// UTF-8 when the bytes are valid UTF-8, else Latin-1, so no byte shows as a replacement mark.
inline QString Qs(const std::string& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string Ss(const QString& text) { return text.toLocal8Bit().toStdString(); }

} // namespace velmira::ui
