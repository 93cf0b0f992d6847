// Fuzz driver for `parse_file`, the one entry of every importable file, and
// for the Meetily folder reader that the scanner calls beside it. Imported
// files are outside input of any shape, so every reader behind dispatch must
// stay total, bounded and within memory on any bytes.
//
// The entry point has libFuzzer's signature: the first byte picks the file's
// extension, the rest is its content. main() drives it the way the raw-text
// driver does (random and mutated inputs, under the project's own compiler
// with AddressSanitizer and UBSan), starting from seeds of every kind; Word
// seeds are XML that is packed into a ZIP archive per input, with container
// fields broken at random:
//   cmake -S . -B build-asan -G Ninja -DQARN_SANITIZE=ON -DQARN_FUZZ=ON
//   ninja -C build-asan qarn_dispatch_fuzz
//   build-asan/lib/qarn-import/qarn_dispatch_fuzz [iterations] [seed]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/zip_fixture.hpp"
#include "qarn_import/dispatch.hpp"
#include "qarn_import/json.hpp"

using namespace qarn_import;

namespace {

constexpr std::string_view kExtensions[] = {"txt", "md", "srt", "vtt", "json", "docx", "m4a", "pdf"};
enum Kind : std::uint8_t { Txt, Md, Srt, Vtt, Json, Docx, Audio, Other, kKinds };

// Separates the three texts of a Meetily folder inside one JSON input.
constexpr std::string_view kPartBreak = "\x1E";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<std::uint8_t>(data[0] % kKinds);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)dispatch::parse_file(std::string("fuzz.") + std::string(kExtensions[kind]), bytes);
  (void)dispatch::decode_text(bytes);
  if (kind == Json) {
    auto a = bytes.find(kPartBreak);
    auto b = a == bytes.npos ? a : bytes.find(kPartBreak, a + 1);
    std::string_view meta = bytes.substr(0, a);
    std::string_view transcripts = a == bytes.npos ? std::string_view{} : bytes.substr(a + 1, b - a - 1);
    std::optional<std::string_view> diarization;
    if (b != bytes.npos) diarization = bytes.substr(b + 1);
    (void)json::parse_meetily(meta, transcripts, diarization);
    (void)json::parse_vibe(bytes);
  }
  return 0;
}

namespace {

struct Seeds {
  std::vector<std::string> texts;
  std::vector<std::string> tokens;
};

Seeds seeds_of(Kind kind) {
  switch (kind) {
    case Txt:
      return {{"Meeting: Weekly sync\n2024-03-05 09:00 PST\n\nAnn: hello there\nBo: hi\n[00:01:02] Ann: next\n",
               "Ann Lee  0:03\nWe should ship.\n\nBo  1:02:03\nNot yet.\n", "Speaker 1: a\nSpeaker 2: b\n"},
              {"\n", ": ", "**", "[00:00:01]", "0:03", "Speaker 1", "\r\n", "\xEF\xBB\xBF", "\xFF\xFE", std::string(1, '\0'), "\xC3"}};
    case Md:
      return {{"---\ntype: transcript\ntitle: Sync\n---\n## Transcript\n**Ann:** hi\n**Bo:** yo\n",
               "---\ntype: meeting\nattendees: [Ann, Bo]\n---\n# Sync\n## Summary\nok\n## Action items\n- [ ] Ann: ship\n"
               "## Transcript\nAnn: a\nBo: b\n",
               "# Notes\n- [x] done @Bo\n[[Link|alias]]\n"},
              {"---\n", "## ", "# ", "- [ ] ", "**", "type: ", "transcript", "[[", "]]", "\n", ":", "|"}};
    case Srt:
      return {{"1\n00:00:01,000 --> 00:00:02,500\nAnn: Hello\n\n2\n00:00:03,000 --> 00:00:04,000\n<i>Bo:</i> hi\n"},
              {"\n\n", " --> ", "00:00:01,000", "99:59:59,999", "<b>", "&amp;", "&#x1F600;", "-->"}};
    case Vtt:
      return {{"WEBVTT\n\nNOTE x\n\n00:01.000 --> 00:02.000 align:start\n<v Ann>Hello</v>\n\nSTYLE\n::cue{}\n"},
              {"WEBVTT", "\n\n", " --> ", "<v ", "</v>", "00:00.000", "NOTE", "&lt;", "<c.x>"}};
    case Json:
      return {{R"({"segments":[{"start":0.0,"end":2.5,"text":" Hi ","speaker":"SPEAKER_00"}]})",
               R"({"transcription":[{"timestamps":{"from":"00:00:01,000","to":"00:00:03,500"},"offsets":{"from":1000,"to":3500},"text":"x"}]})",
               R"({"results":{"utterances":[{"start_ms":1,"duration":2,"speaker":3,"transcript":"u"}]}})",
               R"({"name":"Interview","createdAt":"2024-05-06T07:08:09Z","segments":[{"start":150,"stop":420,"text":"Hi","speaker":1}]})",
               std::string(R"({"meeting_name":"Sync","created_at":"2025-03-04T09:00:00Z","duration_seconds":"90.5"})") +
                   std::string(kPartBreak) +
                   R"({"segments":[{"text":"a","audio_start_time":1.5,"audio_end_time":4,"speaker":"mic"}]})" +
                   std::string(kPartBreak) +
                   R"({"diarized_segments":[{"speaker_key":"S0","start_seconds":0,"end_seconds":2}]})",
               R"({"meeting_speakers":[],"diarized_segments":null})"},
              {"{", "}", "[", "]", ",", ":", "\"", "\\u", "\\ud83d", "1e400", "-0", "18446744073709551616", "null",
               "true", R"("text":)", R"("start":)", R"("stop":)", R"("segments":)", "[[[[[[[[[[[[[[[[[[[[", "\xEF\xBB\xBF",
               std::string(kPartBreak)}};
    case Docx:
      return {{R"(<w:p><w:pPr><w:pStyle w:val="Title"/><w:numPr/></w:pPr><w:r><w:t>Sync</w:t></w:r></w:p>)"
               R"(<w:p><w:r><w:t>Ann: hi</w:t><w:tab/><w:br/></w:r></w:p><w:p><w:r><w:t>Bo: &amp; yo</w:t></w:r></w:p>)",
               R"(<w:p><mc:Fallback><w:p><w:t>x</w:t></w:p></mc:Fallback><w:r><w:pict><w:p><w:t><![CDATA[in]]></w:t></w:p></w:pict></w:r></w:p>)"},
              {"<w:p>", "</w:p>", "<w:t>", "</w:t>", "<w:pPr>", "</w:pPr>", "<!--", "-->", "<![CDATA[", "]]>",
               "<mc:Fallback>", "</mc:Fallback>", R"(<w:pStyle w:val="Heading9"/>)", "<w:br/>", "&#", "<", ">"}};
    default: return {{"ID3\x03", "%PDF-1.7"}, {std::string(1, '\0'), "\xFF"}};
  }
}

std::string mutate(std::mt19937_64& rng, std::string s, const Seeds& seeds) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  for (int r = 1 + static_cast<int>(rng() % 6); r > 0; --r) {
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 1: s.insert(pick(s.size() + 1), seeds.tokens[pick(seeds.tokens.size())]); break;
      case 2:
        if (!s.empty()) {
          std::size_t a = pick(s.size());
          s.erase(a, pick(s.size() - a + 1));
        }
        break;
      case 3:
        if (!s.empty() && s.size() < 8192) {
          std::size_t a = pick(s.size());
          s.insert(a, s.substr(a, pick(s.size() - a + 1)));
        }
        break;
      case 4: {
        const auto& other = seeds.texts[pick(seeds.texts.size())];
        std::size_t a = pick(other.size() + 1);
        s.insert(pick(s.size() + 1), other.substr(a, pick(other.size() - a + 1)));
        break;
      }
      default: s.push_back(static_cast<char>(rng())); break;
    }
  }
  return s;
}

// A Word archive around mutated XML, stored or deflated, with some of its
// container bytes overwritten or the file cut short.
std::string word_archive(std::mt19937_64& rng, const std::string& xml) {
  std::string doc = "<w:document><w:body>" + xml + "</w:body></w:document>";
  auto entry = rng() % 2 ? zip_fixture::deflated("word/document.xml", doc) : zip_fixture::stored("word/document.xml", doc);
  if (rng() % 8 == 0) entry.method = static_cast<std::uint16_t>(rng() % 16);
  if (rng() % 16 == 0) entry.flags = 1;
  std::vector<zip_fixture::Entry> entries = {zip_fixture::stored("[Content_Types].xml", "<Types/>"), entry};
  std::string comment = rng() % 8 == 0 ? std::string(rng() % 70'000, 'c') : "";
  if (comment.size() > 0xFFFF) comment.resize(0xFFFF);
  std::string bytes = zip_fixture::zip(entries, comment).bytes;
  for (int k = static_cast<int>(rng() % 4); k > 0; --k) bytes[rng() % bytes.size()] = static_cast<char>(rng() % 3 ? rng() : 0xFF);
  if (rng() % 8 == 0) bytes.resize(rng() % (bytes.size() + 1));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = argc > 1 ? std::atol(argv[1]) : 200000;
  std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::mt19937_64 rng(seed);
  std::vector<Seeds> seeds;
  for (std::uint8_t k = 0; k < kKinds; ++k) seeds.push_back(seeds_of(static_cast<Kind>(k)));
  for (long i = 0; i < iterations; ++i) {
    const auto kind = static_cast<Kind>(rng() % kKinds);
    auto& pool = seeds[kind];
    std::string content;
    if (i % 5 == 0) {
      content.resize(rng() % 512);
      for (auto& c : content) c = static_cast<char>(rng());
    } else {
      content = mutate(rng, pool.texts[rng() % pool.texts.size()], pool);
      // Keep some mutants as new starting points so damage accumulates.
      if (i % 97 == 0 && content.size() < 8192) {
        if (pool.texts.size() < 256) {
          pool.texts.push_back(content);
        } else {
          pool.texts[rng() % pool.texts.size()] = content;
        }
      }
      if (kind == Docx) content = word_archive(rng, content);
    }
    std::string input(1, static_cast<char>(kind));
    input += content;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  std::printf("dispatch fuzz: %ld inputs, seed %llu, no fault\n", iterations, static_cast<unsigned long long>(seed));
  return 0;
}
