// vCard files as address books export them, and broken ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/contacts.h"

namespace {

// Hands over pointer and length, so a text may contain NUL bytes and its end is given by the size
// alone.
std::vector<Contact> Read(const std::string& text) {
  std::vector<Contact> out;
  ReadVCards(text.data(), text.size(), out);
  return out;
}

// The texts are in Latin-1, as the reader delivers them. An empty string means that the contact
// has no such value.
struct Expected {
  std::string name;
  std::string home, homeCity, homePostal;
  std::string work, workCity;
  std::string other;
};

// Compares against empty strings with EXPECT_STREQ, so a missing value has to be an empty text; a
// null pointer would fail. The postal codes of work and other and the city of other are not
// compared.
void ExpectContact(const Contact& c, const Expected& e) {
  EXPECT_STREQ(c.name.text, e.name.c_str());
  EXPECT_STREQ(c.address[ContactHome].street.text, e.home.c_str());
  EXPECT_STREQ(c.address[ContactHome].city.text, e.homeCity.c_str());
  EXPECT_STREQ(c.address[ContactHome].postal.text, e.homePostal.c_str());
  EXPECT_STREQ(c.address[ContactWork].street.text, e.work.c_str());
  EXPECT_STREQ(c.address[ContactWork].city.text, e.workCity.c_str());
  EXPECT_STREQ(c.address[ContactOther].street.text, e.other.c_str());
}

}  // namespace

// Each card shows other habits of the format. A second home address goes to the other slot because
// home is taken, and so does an address typed neither home nor work. In the quoted-printable card
// the space after a soft break belongs to the text, while in the folded one the space after the
// line break is removed. A colon inside quotes does not end the parameters.
TEST(VCard, VersionsAsAddressBooksWriteThem) {
  const struct {
    const char* what;
    // Some literals are split after an escape because a hexadecimal escape takes in every hex
    // digit that follows: without the split, the e after the sharp s would become part of the
    // number.
    std::string text;
    Expected contact;
  } cases[] = {
      {"3.0, folded, UTF-8, escapes",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xc3\xbcller;J\xc3\xbcrgen;;;\r\nFN:J\xc3\xbcrgen M\xc3\xbcller\r\n"
       "ADR;TYPE=home:;;Friedrich-Engels-\r\n Ring 12;Neubrandenburg;;17033;Germany\r\n"
       "ADR;TYPE=WORK,PREF:;;Stra\xc3\x9f" "e des Friedens 3\\, Hinterhaus;Neubrandenburg;;17034;\r\n"
       "END:VCARD\r\n",
       {"J\xfcrgen M\xfcller", "Friedrich-Engels-Ring 12", "Neubrandenburg", "17033",
        "Stra\xdf" "e des Friedens 3, Hinterhaus", "Neubrandenburg", ""}},
      {"2.1, bare types, quoted-printable with soft breaks",
       "BEGIN:VCARD\nVERSION:2.1\nN:Schmidt;Anna\nFN:Anna Schmidt\n"
       "ADR;HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:;;M=C3=BChlenstra=C3=9Fe=\n 4;Neubrandenb=\nurg;;17033\n"
       "ADR;WORK:;;Ihlenfelder Str. 5a;Neubrandenburg;;17034\n"
       "ADR;POSTAL:;;Postfach 1;Neubrandenburg;;17001\nEND:VCARD\n",
       {"Anna Schmidt", "M\xfchlenstra\xdf" "e 4", "Neubrandenburg", "17033", "Ihlenfelder Str. 5a",
        "Neubrandenburg", "Postfach 1"}},
      {"2.1, Latin-1 charset",
       "BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=ISO-8859-1:Ren\xe9 K\xf6nig\n"
       "ADR;HOME;CHARSET=ISO-8859-1:;;K\xf6nigsweg 2;Vaduz;;9490\nEND:VCARD\n",
       {"Ren\xe9 K\xf6nig", "K\xf6nigsweg 2", "Vaduz", "9490", "", "", ""}},
      {"4.0, quoted type list, name from N, multi-line street",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Doe;John;;;\r\n"
       "ADR;TYPE=\"home,voice\";LABEL=\"x:y\":;;123 N. Main St.\\nApt #4;Springfield;;12345-6789;USA\r\n"
       "ADR;TYPE=home:;;7 Second St;Springfield;;;\r\nEND:VCARD\r\n",
       {"John Doe", "123 N. Main St., Apt #4", "Springfield", "12345-6789", "", "", "7 Second St"}},
      {"groups, lower case names, no type",
       "begin:vcard\nversion:3.0\nitem1.fn:Kim\nitem1.adr:;;Am Markt 1;Burg Stargard;;17094\nend:vcard\n",
       {"Kim", "", "", "", "", "", "Am Markt 1"}},
      {"invalid UTF-8 read as Latin-1",
       "BEGIN:VCARD\nFN:Gr\xfc\xdf Gott \xe2\x82\nADR;TYPE=home:;;\xc5\x81\xc3\xb3" "dzka 5;\xd0\x9c;;\nEND:VCARD\n",
       {"Gr\xfc\xdf Gott \xe2\x82", "L\xf3" "dzka 5", "?", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The encoding is decided value by value: in the last card the name is not valid UTF-8 and
    // keeps its bytes, while the street of the same card is decoded.
    const std::vector<Contact> contacts = Read(c.text);
    ASSERT_EQ(contacts.size(), 1u);
    ExpectContact(contacts[0], c.contact);
  }
}

TEST(VCard, BrokenAndHostileCards) {
  // Lines without ":", a card without END, cards without a name or address,
  // a bare continuation before any line.
  const std::string broken =
      " continuation first\nBEGIN:VCARD\nno colon here\nFN:Has Name\nADR;TYPE=home:\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:3.0\nEND:VCARD\n"
      "BEGIN:VCARD\nADR;TYPE=work:;;Ring 3;Vaduz\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:Never Ends\nADR:;;Weg 1;X;;1\n";
  const std::vector<Contact> contacts = Read(broken);
  // Two of the four cards remain. The second has neither name nor address and the fourth never
  // reaches its END line, so both are dropped.
  ASSERT_EQ(contacts.size(), 2u);
  ExpectContact(contacts[0], {"Has Name", "", "", "", "", "", ""});
  // A contact without a name is called after its street, so that a list has something to show. The
  // address stops after the city, and the postal code stays empty.
  ExpectContact(contacts[1], {"Ring 3", "", "", "", "Ring 3", "Vaduz", ""});

  // A huge value, folded a thousand times: cut.
  std::string huge = "BEGIN:VCARD\nFN:";
  // Builds a name of 1,000,000 characters.
  for (int i = 0; i < 100000; i++)
    huge += "abcdefghij";
  huge += "\n";
  for (int i = 0; i < 1000; i++)
    huge += " folded";
  huge += "\nEND:VCARD\n";
  const std::vector<Contact> big = Read(huge);
  ASSERT_EQ(big.size(), 1u);
  // The name is cut, but the card is kept and its END line is still recognised after the oversized
  // value.
  EXPECT_LE(big[0].name.Length(), 1000);

  // Quoted-printable with broken escapes and a soft break at the very end.
  const std::vector<Contact> qp =
      Read("BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:A=ZZb=4\nADR;ENCODING=QUOTED-PRINTABLE:;;x=");
  // No card comes out because there is no END line. The text stops right after the equals sign of
  // a soft break, where a reader looking for the next line must not run past the end.
  EXPECT_TRUE(qp.empty());

  // Thousands of contacts with the same name keep their own addresses.
  std::string many;
  // The street number is the only thing that differs, so merging contacts by name would show in
  // the count or in the addresses below.
  for (int i = 0; i < 5000; i++)
    many += "BEGIN:VCARD\r\nFN:Same Name\r\nADR;TYPE=home:;;Weg " + std::to_string(i + 1) + ";Vaduz;;9490\r\nEND:VCARD\r\n";
  const std::vector<Contact> all = Read(many);
  ASSERT_EQ(all.size(), 5000u);
  EXPECT_STREQ(all[1].address[ContactHome].street.text, "Weg 2");
  EXPECT_STREQ(all[4999].address[ContactHome].street.text, "Weg 5000");

  // NUL bytes end nothing but their value; an empty text reads no card.
  const std::string withNul("BEGIN:VCARD\nFN:A\0B\nEND:VCARD\n", 27);
  ASSERT_EQ(Read(withNul).size(), 1u);
  EXPECT_TRUE(Read("").empty());
}

TEST(VCard, Latin1FromUtf8) {
  // A character outside Latin-1 becomes a plain look-alike where there is one, such as L for the
  // barred L or a hyphen for the dash, and otherwise one question mark, even for the four bytes of
  // an emoji. Text that is not valid UTF-8 comes back unchanged.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Stra\xc3\x9f" "e", "Stra\xdf" "e"},
      {"\xc3\x84rzte", "\xc4rzte"},
      {"\xc5\x81\xc3\xb3\x64\xc5\xba", "L\xf3" "dz"},
      {"\xe2\x80\x93", "-"},
      {"\xf0\x9f\x98\x80!", "?!"},
      {"\xc3", "\xc3"},
      {"\xc0\xaf", "\xc0\xaf"},  // an overlong form is not UTF-8
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(Latin1FromUtf8(c.in.data(), c.in.size()).text), c.out) << c.in;
}
