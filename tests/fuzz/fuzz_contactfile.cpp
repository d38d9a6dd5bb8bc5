// libFuzzer target for the contacts-file readers. Any input is read as vCard and as CSV: a
// failure must come with no contacts, and what is read must survive being written in either
// format and read back unchanged.
#include "data/ContactFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace telvoro;
using Format = ContactFile::Format;

static void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "contact file check failed: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (Format in : {Format::VCard, Format::Csv}) {
        const ContactFileResult result = ContactFile::read(input, in);
        if (!result.ok()) {
            check(result.contacts.isEmpty(), "contacts beside an error");
            continue;
        }
        for (const ContactRecord& c : result.contacts) {
            check(!c.name.trimmed().isEmpty(), "a contact without a name");
            check(c.preferred < 0 || !c.numbers[c.preferred].isEmpty(), "default without number");
        }
        // An empty vCard file is refused as empty; there is nothing to carry over.
        if (result.contacts.isEmpty())
            continue;
        for (Format out : {Format::VCard, Format::Csv}) {
            QList<ContactRecord> expected = result.contacts;
            if (out == Format::Csv) {
                for (ContactRecord& c : expected)
                    c.preferred = -1;
            }
            const ContactFileResult back =
                ContactFile::read(ContactFile::write(result.contacts, out), out);
            check(back.ok(), "a written file cannot be read");
            check(back.contacts == expected, "a written file reads back different");
            check(back.numbersSkipped == 0 && back.emptySkipped == 0, "written numbers lost");
        }
    }
    return 0;
}
