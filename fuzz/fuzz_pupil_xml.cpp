// Fuzz target: bytes as a pupil XML file through the loader every XML
// import uses (size, DTD and well-formedness checks), then the text of every
// element (at most 20,000) through the value readers (integer, flag,
// decimal, Base64). The element texts are written again by the writer of
// the readable form and loaded back; writing and loading that again must
// give the same texts. A refused file or value ends in the loader's message or
// std::invalid_argument; a crash, a sanitizer report, another exception or
// a differing round trip is a finding. Seeds: fuzz/corpus/fuzz_pupil_xml.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <pugixml.hpp>

#include "exchange/xml/xml_file.h"
#include "fuzz_common.h"

namespace {

constexpr int kMaxElements = 20000;

void Values(const QString& text) {
    try {
        (void)kx::XmlInteger(text, QStringLiteral("Wert"));
    } catch (const std::invalid_argument&) {
    }
    try {
        (void)kx::XmlBool(text, QStringLiteral("Wert"));
    } catch (const std::invalid_argument&) {
    }
    try {
        (void)kx::XmlDecimal(text, QStringLiteral("Wert"));
    } catch (const std::invalid_argument&) {
    }
    (void)kx::XmlBase64Bytes(text);
}

// The texts of the leaf elements, in document order.
std::vector<QString> Leaves(const pugi::xml_node& root) {
    std::vector<QString> texts;
    int seen = 0;
    for (pugi::xml_node n = root.first_child(); n && seen < kMaxElements;) {
        if (n.type() == pugi::node_element) {
            ++seen;
            if (!n.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; }))
                texts.push_back(QString::fromUtf8(n.text().get()));
        }
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != root && !n.next_sibling()) n = n.parent();
        if (!n || n == root) break;
        n = n.next_sibling();
    }
    return texts;
}

QByteArray Written(const std::vector<QString>& texts) {
    kx::TXmlTextWriter writer;
    writer.Open("QVS-Schule");
    for (const QString& t : texts) writer.Element("Wert", t);
    writer.Close("QVS-Schule");
    return writer.Bytes();
}

std::vector<QString> LoadedLeaves(const QByteArray& bytes) {
    const QString path = kxfuzz::InputFile(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           static_cast<size_t>(bytes.size()), ".xml");
    pugi::xml_document doc;
    if (kx::LoadXmlFile(path, doc)) kxfuzz::Mismatch("the written file is refused");
    return Leaves(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = kxfuzz::InputFile(data, size, ".xml");
    pugi::xml_document doc;
    if (kx::LoadXmlFile(path, doc)) return 0;  // refused with a message
    (void)kx::CountXmlElements(doc.document_element());
    (void)kx::XmlDescendantText(doc.document_element(), "SNR");
    const std::vector<QString> texts = Leaves(doc);
    for (const QString& t : texts) Values(t);
    // What the writer wrote reads back as what it reads again after writing
    // it once more (characters XML cannot carry are left out at the first
    // writing; a value of only those may be written in the long form once).
    const std::vector<QString> back = LoadedLeaves(Written(texts));
    const QByteArray again = Written(back);
    if (LoadedLeaves(again) != back) kxfuzz::Mismatch("pupil XML");
    return 0;
}
