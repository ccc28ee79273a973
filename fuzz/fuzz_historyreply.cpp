// A history or alarm-log page as the host answers it: the envelope
// {"total", "data"} as text or object, "data" as a compressed byte list, a
// plain record array or an array value, wrapped in either channel's reply.
#include "FuzzSupport.h"

#include "history/HistoryDecoding.h"
#include "net/ReplyValue.h"

#include <QJsonDocument>

namespace {

void checkPage(const history::DecodedPage &page)
{
    using Outcome = history::DecodedPage::Outcome;
    if (page.outcome == Outcome::Failed)
        FUZZ_CHECK(page.records.isEmpty());
    if (page.outcome == Outcome::NoRecords)
        FUZZ_CHECK(page.records.isEmpty());
    // What is shown or exported is checked record by record afterwards; the
    // checks must take whatever decoded without tripping.
    history::allDataRecords(page.records);
    history::allAlarmRecords(page.records);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);

    // The envelope as text, and the body as a whole reply.
    checkPage(history::decodeEnvelope(QJsonValue(text)));
    checkPage(history::decodeReply(ReplyValue::fromBody(text)));

    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (document.isObject())
        checkPage(history::decodeEnvelope(document.object()));

    // "data" on its own, in whichever encoding it claims to be. The bound is
    // small here so the fuzzer proves it holds rather than exhausting memory.
    if (const auto bytes = history::parseByteList(text))
        history::gunzip(*bytes, 1 << 20);
    if (const auto records = history::decodeCompressedData(text, 1 << 20))
        FUZZ_CHECK(history::detectEncoding(text) != history::DataEncoding::Plain || records->isEmpty());
    history::decodePlainData(text);
    return 0;
}
