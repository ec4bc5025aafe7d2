/*
 * Holds the protocol layer to its exact results: board addresses, messages read from a board,
 * alert ids and the resume request. Addresses are normalised first, and the stream and page URLs
 * are built on that form. Messages mostly go through decodeBoth, which runs two readers on the
 * same bytes and demands the same answer, so a change to one reader alone shows up. The tests
 * share no state, and bad input is expected back as an error value with a fixed sentence or
 * prefix.
 */
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include "base/json.h"

using namespace protocol;

TEST(NormaliseBoard, CanonicalFormAndTheSentenceOfTheFirstFailingCheck) {
  struct Case {
    std::string in;
    std::string want;  // canonical address, or the error text
    bool ok;
  } cases[] = {
      {"  192.0.2.7:8080/bbs/ ", "https://192.0.2.7:8080/bbs", true},
      {"BBS.Example.ORG", "https://bbs.example.org", true},
      {"HTTP://Host.Example/Path/Case///", "http://host.example/Path/Case", true},
      {"https://host/", "https://host", true},
      {"https://[::1]:8443/x/", "https://[::1]:8443/x", true},
      {"https://[2001:DB8::1]", "https://[2001:db8::1]", true},
      {"https://host/a%20b/%7E", "https://host/a%20b/%7E", true},
      {"https://host?", "https://host", true},
      {"   ", "no board address", false},
      {"", "no board address", false},
      {"FTP://files.example", "the board's address starts http:// or https://, not ftp://", false},
      {"https://:8080/", "no host name in the address", false},
      {"https:///bbs", "no host name in the address", false},
      {"https://sysop:pw@host/?q=1", "the address should not hold a user name or password; the token goes in its own box", false},
      {"https://sysop@host", "the address should not hold a user name or password; the token goes in its own box", false},
      {"https://host/?page=2", "the address should be the board's own, with nothing after ? or #", false},
      {"https://host/#top", "the address should be the board's own, with nothing after ? or #", false},
      // A port out of range is only complained about when every earlier check passes.
      {"ftp://h:99999", "the board's address starts http:// or https://, not ftp://", false},
      {"https://:99999", "no host name in the address", false},
      {"https://sysop@host:99999", "the address should not hold a user name or password; the token goes in its own box", false},
      {"https://host:99999/?page=2", "the address should be the board's own, with nothing after ? or #", false},
      {"https://host:99999", "not an address: the port \"99999\" is not a number from 0 to 65535", false},
  };
  for (const auto& c : cases) {
    auto got = NormaliseBoard(c.in);
    ASSERT_EQ(got.has_value(), c.ok) << c.in << " gave " << (got ? *got : got.error().text());
    EXPECT_EQ(got ? *got : got.error().text(), c.want) << c.in;
    if (got) {
      // The canonical form must be a fixed point, so that an address already normalised can be
      // passed in again.
      EXPECT_EQ(NormaliseBoard(*got).value(), *got) << "normalising twice changes " << c.in;
    }
  }
}

TEST(NormaliseBoard, RefusesWhatDoesNotParseNamingTheText) {
  for (std::string bad : std::vector<std::string>{"https://host/a b", "://x", "https://ho\nst", "host\x01",
                                                "https://host:port/", "https://[::1", "https://host:99999"}) {
    auto got = NormaliseBoard(bad);
    ASSERT_FALSE(got) << bad;
    // Only the start is compared, since the rest of the sentence differs with the text at fault.
    EXPECT_TRUE(got.error().text().starts_with("not an address: ")) << got.error().text();
  }
}

TEST(StreamAndPageURL, KeepTheBoardsPath) {
  // https turns into wss and http into ws, and the API path goes after the board's own path, so
  // /bbs/ gives /bbs/api/v1/monitor with a single slash between.
  EXPECT_EQ(StreamURL("https://bbs.example/bbs/").value(), "wss://bbs.example/bbs/api/v1/monitor");
  EXPECT_EQ(StreamURL("http://127.0.0.1:9000").value(), "ws://127.0.0.1:9000/api/v1/monitor");
  EXPECT_EQ(StreamURL(" ").error().text(), "no board address");
  EXPECT_EQ(PageURL("bbs.example/bbs", "/files/new?id=3").value(), "https://bbs.example/bbs/files/new?id=3");
  // A link has to start with exactly one slash. //elsewhere/x would name another host, browsers
  // read a backslash as a slash, and a line break could end a header line early. The empty link is
  // refused as well.
  for (std::string link : {"//elsewhere/x", "x/y", "/a b", "/a\\b", "/a\tb", "/a\r\nX-Evil: 1", "https://evil/x", ""}) {
    auto got = PageURL("bbs.example", link);
    ASSERT_FALSE(got) << link;
    EXPECT_TRUE(got.error().text().starts_with("not a page on the board: \"")) << got.error().text();
  }
  EXPECT_EQ(PageURL("bbs.example", "/a b").error().text(), "not a page on the board: \"/a b\"");
  EXPECT_EQ(PageURL("", "/x").error().text(), "no board address");
  // The address normalised once gives the same pages, and the link alone is still checked whole.
  auto board = BoardAddress::Of("HTTPS://BBS.example:8443/bbs/");
  ASSERT_TRUE(board);
  EXPECT_EQ(PageURL(*board, "/files/new?id=3#top").value(), "https://bbs.example:8443/bbs/files/new?id=3#top");
  // These start with one slash and hold no space, so they pass the first check and fail in the
  // address parser, hence the other sentence: %zz is not a hex escape, and a second # is not
  // allowed.
  for (std::string link : {"/a%zz", "/a\"b", "/a{b}", "/a#b#c"})
    EXPECT_TRUE(PageURL(*board, link).error().text().starts_with("not an address: ")) << link;
  EXPECT_FALSE(BoardAddress::Of("ftp://bbs.example"));
}

namespace {

// Both readers, the one for bytes as they come and the one for bytes with room after them, give
// the same message and the same error; a details object may be written differently, as long as it
// is the same JSON.
Decoded decodeBoth(const std::string& in) {
  auto a = Decode(in);
  // The room after the message is filled with letters rather than zeros, so a reader that takes
  // bytes past in.size() as part of the message is likely to give another result.
  std::string roomy = in + std::string(kDecodePadding, 'x');
  auto b = DecodePadded(std::string_view(roomy.data(), in.size()));
  EXPECT_EQ(a.error.has_value(), b.error.has_value()) << in;
  if (a.error && b.error) {
    EXPECT_EQ(a.error->text(), b.error->text()) << in;
  }
  // Work on copies, because the details are blanked below and the caller still gets a with its
  // own.
  Message ma = a.message, mb = b.message;
  if (ma.Alert && mb.Alert) {
    // An empty text is not JSON, so there is nothing to parse when neither reader found details.
    if (!ma.Alert->Details.empty() || !mb.Alert->Details.empty()) {
      EXPECT_EQ(base::json::Json::parse(ma.Alert->Details), base::json::Json::parse(mb.Alert->Details)) << in;
    }
    // With the details compared as JSON, blanking them lets the one comparison below cover the
    // other fields exactly.
    ma.Alert->Details = mb.Alert->Details = "";
  }
  EXPECT_TRUE(ma == mb) << in;
  return a;
}

}  // namespace

TEST(Decode, FillsTheMessageAndChecksOnlyTypeAndAlertID) {
  auto hello = decodeBoth(R"({"type":"hello","protocol":"sorvanta-monitor/1","board":"Harbour Light","version":"2.4.1",
      "types":[{"type":"web_visit","label":"Web visit","hint":"h","extra":1}],"unknown":{"x":[1,2]}})");
  ASSERT_FALSE(hello.error) << hello.error->text();
  EXPECT_EQ(hello.message.Board, "Harbour Light");
  ASSERT_EQ(hello.message.Types.size(), 1u);
  EXPECT_EQ(hello.message.Types[0], (AlertType{"web_visit", "Web visit", "h"}));

  auto alert = decodeBoth(R"({"type":"alert","alert":{"id":"12-3","time":"2026-02-03T14:05:09Z","type":"new_user",
      "text":"Ann joined","link":"/u/ann","details":{"n":1e3,"deep":{"a":null}}}})");
  ASSERT_FALSE(alert.error);
  ASSERT_TRUE(alert.message.Alert);
  EXPECT_EQ(alert.message.Alert->ID, "12-3");
  EXPECT_EQ(alert.message.Alert->Link, "/u/ann");
  // decodeBoth hands back what Decode gave, so this fixes that reader's spelling: 1e3 comes out as
  // 1000.0. DecodePadded may write the number another way.
  EXPECT_EQ(alert.message.Alert->Details, R"({"n":1000.0,"deep":{"a":null}})");

  // A null field counts as one left out, and a type nobody knows is no error either.
  auto nulls = decodeBoth(R"({"type":"odd","protocol":null,"board":null,"version":null,"latest":null,"types":null,
      "oldest":null,"alert":null,"time":null,"error":null,"message":null})");
  EXPECT_FALSE(nulls.error);
  EXPECT_EQ(nulls.message.Type, "odd");
  EXPECT_FALSE(decodeBoth(R"({"type":"something_new"})").error);

  auto dup = decodeBoth(R"({"type":"error","message":"first","message":"second"})");
  EXPECT_EQ(dup.message.Message, "second");

  // A lone \xe9 is é in Latin-1 but not valid UTF-8. It is replaced by U+FFFD, the bytes ef bf bd,
  // and the alert survives.
  auto broken = decodeBoth("{\"type\":\"alert\",\"alert\":{\"id\":\"1-1\",\"text\":\"caf\xe9\"}}");
  ASSERT_FALSE(broken.error) << "broken UTF-8 loses the alert";
  EXPECT_EQ(broken.message.Alert->Text, "caf\xef\xbf\xbd");
}

// The rows come in three groups: input that is cut off, of the wrong shape or out of a number's
// range; then a type missing or empty; then an alert whose id is missing or malformed, where even
// one trailing space counts.
TEST(Decode, FailuresCarryTheirSentence) {
  struct Case {
    std::string in;
    std::string prefix;
  } cases[] = {
      {R"([1,2])", "not a message from the board: "},
      {R"("hello")", "not a message from the board: "},
      {"", "not a message from the board: "},
      {"{\"type\":\"alert\"", "not a message from the board: "},
      {R"({"type":7})", "not a message from the board: "},
      {R"({"type":"hello","types":{"a":1}})", "not a message from the board: "},
      {R"({"type":"hello","types":[1]})", "not a message from the board: "},
      {R"({"type":"alert","alert":{"id":"1-1","details":[1]}})", "not a message from the board: "},
      {R"({"type":"alert","alert":"1-1"})", "not a message from the board: "},
      {R"({"type":"x","latest":1e999999})", "not a message from the board: "},
      {R"({"board":"x"})", "a message from the board with no type"},
      {R"({"type":""})", "a message from the board with no type"},
      {R"({"type":"alert"})", "an alert from the board with no id"},
      {R"({"type":"alert","alert":{"id":"12-3 "}})", "an alert from the board with no id"},
      {R"({"type":"alert","alert":{"id":"12"}})", "an alert from the board with no id"},
      {R"({"type":"alert","alert":{"id":"-1-2"}})", "an alert from the board with no id"},
  };
  for (const auto& c : cases) {
    auto d = decodeBoth(c.in);
    ASSERT_TRUE(d.error) << c.in;
    EXPECT_TRUE(d.error->text().starts_with(c.prefix)) << c.in << " gave " << d.error->text();
  }
  // Filled as far as it could be.
  EXPECT_EQ(decodeBoth(R"({"type":"hello","board":"B","types":7})").message.Board, "B");
}

TEST(Decode, EscapedKeysAndTextsAndSpacedDetailsReadAsWritten) {
  // Keys spelt with escapes are the same keys; a NUL or more letters after a known key make another.
  std::string in = "{ \"type\" : \"alert\" , \"protocolx\":\"p\", \"message\\u0000\":\"m\", \"alert\" : { "
                   "\"\\u0069d\" : \"7-1\" , \"id\\u0000\":\"9-9\", \"identity\":\"8-8\", "
                   "\"te\\u0078t\" : \"a \\\"quoted\\\" caf\\u00e9\\n\" , \"link\":\"/x\" , "
                   "\"details\" : { \"a\" : [ 1 , 2 ] , \"b\":\"x y\" } } }";
  auto d = decodeBoth(in);
  ASSERT_FALSE(d.error) << d.error->text();
  EXPECT_EQ(d.message.Protocol, "");
  EXPECT_EQ(d.message.Message, "");
  EXPECT_EQ(d.message.Alert->ID, "7-1");
  EXPECT_EQ(d.message.Alert->Text, "a \"quoted\" caf\xc3\xa9\n");
  std::string roomy = in + std::string(kDecodePadding, ' ');
  // decodeBoth compares details only as JSON; here the padded reader's exact text counts. Spaces
  // between tokens go, the one inside "x y" stays, and the escape \t is kept as two characters.
  for (auto [details, compact] : {std::pair{R"({ "a" : [ 1 , 2 ] , "b":"x y" })", R"({"a":[1,2],"b":"x y"})"},
                                  {R"({"a":[1,2],"b":"x\ty"})", R"({"a":[1,2],"b":"x\ty"})"}}) {
    std::string msg = R"({"type":"alert","alert":{"id":"1-1","details":)" + std::string(details) + "}}";
    std::string padded = msg + std::string(kDecodePadding, ' ');
    auto p = DecodePadded(std::string_view(padded.data(), msg.size()));
    ASSERT_FALSE(p.error) << msg;
    EXPECT_EQ(p.message.Alert->Details, compact) << msg;
  }
}

// Unlike Decode, which replaces broken bytes, this reader refuses them and says so through the
// flag. [1,2] is an error with the flag off: valid UTF-8, but no message.
TEST(Decode, TextThatIsNotUTF8IsToldApartFromAnUnreadableMessage) {
  struct Case {
    std::string in;
    bool notUTF8, error;
  } cases[] = {
      {"{\"type\":\"alert\",\"alert\":{\"id\":\"1-1\",\"text\":\"caf\xe9\"}}", true, true},
      {"{\"type\":\"x\",\"\xed\xa0\x80\":1}", true, true},  // a surrogate, in a key nobody reads
      {"{\"type\":\"hello\",\"types\":[{\"type\":\"k\xff\"}]}", true, true},  // past the quickest reader
      {"[1,\"\xc0\xaf\"]", true, true},
      {"{\"type\":\"alert\",\"alert\":{\"id\":\"1-1\",\"text\":\"\xe6\x97\xa5\xe6\x9c\xac\"}}", false, false},
      {"{\"type\":\"hello\",\"types\":[{\"type\":\"caf\xc3\xa9\"}]}", false, false},
      {"[1,2]", false, true},
      {"{\"type\":\"alert\"", false, true},
  };
  for (const auto& c : cases) {
    std::string roomy = c.in + std::string(kDecodePadding, '\0');
    Message m;
    // Left over on purpose: a successful read must give the same message as a fresh one, so the
    // old board name has to be gone.
    m.Board = "from before";
    // Starts as the opposite of what is expected, so a call that leaves the flag unset fails in
    // either case.
    bool notUTF8 = !c.notUTF8;
    auto err = DecodeTextInto(std::string_view(roomy.data(), c.in.size()), m, notUTF8);
    EXPECT_EQ(notUTF8, c.notUTF8) << c.in;
    EXPECT_EQ(err.has_value(), c.error) << c.in;
    if (!c.error) {
      EXPECT_EQ(m, DecodePadded(std::string_view(roomy.data(), c.in.size())).message) << c.in;
    }
  }
}

// Depth has a limit somewhere between the 200 brackets accepted and the 100000 refused, and going
// over it gives an error instead of using up the stack.
TEST(Decode, SurvivesDeepNestingAndHugeInput) {
  auto nest = [](int n) {
    return R"({"type":"alert","alert":{"id":"1-1","details":{"d":)" + std::string(n, '[') + std::string(n, ']') + "}}}";
  };
  EXPECT_FALSE(decodeBoth(nest(200)).error);
  EXPECT_TRUE(decodeBoth(nest(100000)).error);
  // The escaped quote does not end the text, so the brackets after it must not be counted as
  // nesting either.
  EXPECT_FALSE(decodeBoth(R"({"type":"x","message":"[[[[[[{{{{{{\"[[["})").error) << "brackets inside text do not count";
  std::string open(1 << 20, '[');
  EXPECT_TRUE(decodeBoth(open).error);
}

// An id is two runs of 1 to 16 digits joined by one hyphen, so 17 digits are refused. Order goes
// by number, first part first: 1-2 comes before 1-10, though as text it would come after, and 7-0
// equals 07-00. An id that is not valid sorts before a valid one and equals another invalid one.
TEST(IDs, ValidityAndNumericOrder) {
  for (const char* ok : {"0-0", "1-2", "07-00", "1234567890123456-1234567890123456"}) EXPECT_TRUE(ValidID(ok)) << ok;
  for (const char* bad : {"", "12", "-1-2", "1-", "-1", "1-2 ", " 1-2", "1-2\n", "+1-2", "1-2-3", "a-b",
                          "12345678901234567-1", "1-12345678901234567", "1_2"})
    EXPECT_FALSE(ValidID(bad)) << bad;
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"1-2", "1-10", -1}, {"10-0", "9-99", 1}, {"7-0", "07-00", 0}, {"", "1-0", -1}, {"1-0", "", 1},
      {"x", "", 0},        {"0-0", "0-1", -1},  {"9999999999999999-9999999999999999", "9999999999999999-9999999999999998", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareIDs(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Resume, EncodesKeysInOrderLeavingEmptyOnesOut) {
  Resume after;
  after.After = "5-0";
  EXPECT_EQ(after.Encode(), R"({"type":"resume","after":"5-0"})");
  EXPECT_EQ(ResumeRecent(20).Encode(), R"({"type":"resume","recent":20})");
  // A request for more than 100 recent alerts is cut down to 100.
  EXPECT_EQ(ResumeRecent(500).Recent, 100);
  EXPECT_EQ(Resume{}.Encode(), R"({"type":"resume"})");
}
