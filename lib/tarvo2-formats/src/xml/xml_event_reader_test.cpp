#include "lib/tarvo2-formats/src/xml/xml_event_reader.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo2::formats::xml {
namespace {

// The whole event stream of a document in a compact form, or "error@<offset>".
std::string events_of(std::string_view doc) {
  XmlEventReader reader(doc);
  std::string out;
  for (;;) {
    auto event = reader.next();
    if (!event) return out + fmt::format("error@{}", event.error().offset);
    std::string_view name = event->name;
    std::string_view text = event->text;
    switch (event->kind) {
      case XmlEventKind::kStartTag: out += fmt::format("<{}>", name); break;
      case XmlEventKind::kSelfClosingTag: out += fmt::format("<{}/>", name); break;
      case XmlEventKind::kEndTag: out += fmt::format("</{}>", name); break;
      case XmlEventKind::kText: out += fmt::format("T[{}]", text); break;
      case XmlEventKind::kEntityReference: out += fmt::format("&{};", name); break;
      case XmlEventKind::kComment: out += fmt::format("C[{}]", text); break;
      case XmlEventKind::kCdata: out += fmt::format("CDATA[{}]", text); break;
      case XmlEventKind::kDeclaration: out += "DECL"; break;
      case XmlEventKind::kProcessingInstruction: out += fmt::format("PI({})", name); break;
      case XmlEventKind::kDocumentType: out += "DOCTYPE"; break;
      case XmlEventKind::kEndOfInput: return out + "EOF";
    }
    out += ' ';
  }
}

TEST(XmlEventReader, ReportsEveryConstructAsItStands) {
  struct Case {
    std::string_view doc;
    std::string_view events;
  };
  const Case cases[] = {
      {"", "EOF"},
      {"<a>x</a>", "<a> T[x] </a> EOF"},
      {"<?xml version=\"1.0\"?>\n<a/>", "DECL T[\n] <a/> EOF"},
      {"<a b=\"1\" c='x>y'>t</a >", "<a> T[t] </a> EOF"},
      {"<a x=\"/\"><b x='1'/></a>", "<a> <b/> </a> EOF"},
      // Entities stay unresolved: predefined, character and unknown alike.
      {"<a>x &amp; &#65;&foo;y</a>", "<a> T[x ] &amp; T[ ] &#65; &foo; T[y] </a> EOF"},
      {"<!-- c -- d --><a><![CDATA[<z>]]></a>", "C[ c -- d ] <a> CDATA[<z>] </a> EOF"},
      {"<!DOCTYPE a [<!ENTITY e \"v\">]><?pi data?><a/>", "DOCTYPE PI(pi) <a/> EOF"},
      {"<?xml-stylesheet x?>", "PI(xml-stylesheet) EOF"},
      // A byte-order mark is not text.
      {"\xEF\xBB\xBF<a/>", "<a/> EOF"},
      // End tags are not matched against start tags here.
      {"</b><a>", "</b> <a> EOF"},
  };
  for (const auto& c : cases) EXPECT_EQ(events_of(c.doc), c.events) << c.doc;
}

TEST(XmlEventReader, RejectsMarkupItCannotDelimit) {
  struct Case {
    std::string_view doc;
    std::string_view events;
  };
  const Case cases[] = {
      {"<", "error@0"},
      {"x<a", "T[x] error@1"},
      {"<a b='>'", "error@0"},
      {"<>", "error@0"},
      {"< a>", "error@0"},
      {"<a<b>", "error@2"},
      {"</>", "error@0"},
      {"</a b>", "error@4"},
      {"</a", "error@0"},
      {"<!-- x ->", "error@0"},
      {"<!-->", "error@0"},
      {"<![CDATA[x]>", "error@0"},
      {"<!DOCTYPE a [>", "error@0"},
      {"<!ELEMENT a>", "error@0"},
      {"<?xml", "error@0"},
      {"<? x?>", "error@0"},
      {"a & b", "T[a ] error@2"},
      {"&;", "error@0"},
      {"&amp", "error@0"},
  };
  for (const auto& c : cases) EXPECT_EQ(events_of(c.doc), c.events) << c.doc;
}

TEST(XmlEventReader, ReadsRawElementTextUpToTheMatchingEndTag) {
  XmlEventReader reader(std::string_view("<a><t> 1,<t>&amp;</t><!--</t>-->2 </t><b/></a>"));
  ASSERT_EQ(reader.next()->kind, XmlEventKind::kStartTag);
  ASSERT_EQ(reader.next()->name, "t");
  auto text = reader.read_element_text("t");
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, " 1,<t>&amp;</t><!--</t>-->2 ");
  auto after = reader.next();
  EXPECT_EQ(after->kind, XmlEventKind::kSelfClosingTag);
  EXPECT_EQ(after->name, "b");
}

TEST(XmlEventReader, ElementTextFailsWithoutItsEndTagOrOnBadMarkup) {
  for (std::string_view doc : {"<t>1,2", "<t>1,2</u>", "<t>1<!-- 2</t>", "<t>1<t>2</t>"}) {
    XmlEventReader reader(doc);
    ASSERT_EQ(reader.next()->kind, XmlEventKind::kStartTag);
    EXPECT_FALSE(reader.read_element_text("t")) << doc;
  }
}

}  // namespace
}  // namespace tarvo2::formats::xml