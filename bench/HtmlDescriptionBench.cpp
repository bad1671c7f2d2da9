// An episode row's description, as the episode list sets it up each time a row is configured: the feed's
// HTML read into attributed text, one font over the whole, shown in a label that finds web addresses, and the
// row laid out at the phone's width (the episode list's own row, configured as the table configures it). The
// baseline lays out the same words without markup in a plain label, with the same title, at the same width.
//
// Target: under 1 ms a row, and at most twice the baseline.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <variant>

#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/HTML.h"
#include "platform/ui/Label.h"
#include "podcastpages/PodcastEpisodeRow.h"
#include "podcastpages/PodcastNewCell.h"
#include "support/RunBenchmarks.h"

using namespace platform;

namespace {

// About 2 KB, as a podcast host writes a description: paragraphs, a list, links, entities, a line break, a
// stray style block and an image.
std::string description() {
    return "<p>I denne episoden snakker vi med to forskere fra Universitetet i Troms&oslash; om nordlyset, "
           "sola og v&aelig;ret i verdensrommet. Hvorfor er nordlyset sterkere noen vintre enn andre, og hva "
           "betyr det for str&oslash;mnettet, satellittene og flytrafikken over Nordkalotten?</p>\n"
           "<p>Vi m&oslash;ter ogs&aring; en fotograf som har jaktet p&aring; nordlys i tjue &aring;r, og som "
           "deler sine beste r&aring;d om utstyr, v&aelig;rmeldinger og t&aring;lmodighet.&nbsp;Episoden er "
           "laget i samarbeid med <a href=\"https://www.example.no/nordlys\">Nordlysobservatoriet</a>.</p>\n"
           "<style>p { margin: 0 }</style>"
           "<ul><li>Hva er solvind, og hvorfor lager den lys p&aring; himmelen?</li>"
           "<li>Slik leser du nordlysvarselet &ndash; og n&aring;r du b&oslash;r se opp</li>"
           "<li>Fotografens sjekkliste for kalde netter</li>"
           "<li>Forskernes nye m&aring;linger fra Svalbard</li></ul>\n"
           "<p><img src=\"https://cdn.example.no/bilder/nordlys.jpg\" alt=\"Nordlys\">Programleder: Kari "
           "Nordmann<br>Produsent: Ola Hansen<br>Lydtekniker: P&aring;l &Oslash;degaard</p>\n"
           "<p>Les mer og se bildene p&aring; https://www.example.no/podkast/nordlys eller f&oslash;lg oss p&aring; "
           "www.example.no/sosiale-medier. Har du sp&oslash;rsm&aring;l til neste episode? Skriv til oss via "
           "<a href=\"https://www.example.no/kontakt\">kontaktskjemaet</a> &ndash; vi leser alt.</p>\n"
           "<p>Musikk: &laquo;Polarnatt&raquo; av Trio Nord. Takk til alle som lytter, deler og gir oss "
           "tilbakemeldinger &#8211; det betyr mye for oss. Neste episode kommer om to uker, og da handler "
           "det om havstr&oslash;mmene langs kysten og hvordan de former v&aelig;ret vi f&aring;r.</p>"
           "<p><strong>Kapitler:</strong><br>00:00 Innledning<br>04:12 Hva er nordlys?<br>17:40 "
           "Fotografens r&aring;d<br>31:05 M&aring;linger fra Svalbard<br>44:30 Sp&oslash;rsm&aring;l fra "
           "lytterne</p>\n<p>Denne episoden er st&oslash;ttet av Fritt Ord. Annonser i episoden er lest av "
           "programlederne selv; se <a href=\"javascript:void(0)\">personvern</a> for mer.</p>"
           "<!-- sporing: kampanje 42 -->";
}

// The phone's width, which the rows take.
constexpr double kRowWidth = 390;
const Font kDescriptionFont = Font::system(12, FontWeight::Light);

void HtmlDescriptionRow(benchmark::State& state) {
    PangoTextMeasurer::installAsCurrent();
    vemora::PodcastItem item;
    item.id = 1;
    item.title = "Nordlyset og solstormene";
    item.description = description();
    auto cell = std::make_shared<vemora::PodcastNewCell>();
    for (auto _ : state) {
        cell->configure(item, nullptr);
        benchmark::DoNotOptimize(cell->sizeThatFits({kRowWidth, 0}));
        // As the table hands the row out again for the next episode.
        cell->prepareForReuse();
    }
    cell->configure(item, nullptr);
    if (cell->descriptionLabel->text().empty()) state.SkipWithError("the description could not be read");
    state.counters["bytes"] = static_cast<double>(item.description.size());
}

void PlainDescriptionRow(benchmark::State& state) {
    PangoTextMeasurer::installAsCurrent();
    // The same words as shown, without markup.
    const std::string plain = std::get<AttributedText>(attributedTextFromHTML(description())).string();
    auto title = vemora::episode_row::makeTitleLabel();
    auto label = std::make_shared<Label>();
    label->setNumberOfLines(0);
    label->setFont(kDescriptionFont);
    for (auto _ : state) {
        title->setText("Nordlyset og solstormene");
        label->setText(plain);
        benchmark::DoNotOptimize(
            vemora::episode_row::height(kRowWidth, *title, *label, vemora::episode_row::kButtonSize));
        title->setText({});
        label->setText({});
    }
    state.counters["bytes"] = static_cast<double>(plain.size());
}

// The reader alone, to see its share of the row.
void HtmlReaderOnly(benchmark::State& state) {
    const std::string html = description();
    for (auto _ : state) benchmark::DoNotOptimize(attributedTextFromHTML(html));
}

}  // namespace

BENCHMARK(HtmlReaderOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainDescriptionRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(HtmlDescriptionRow)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return bench_support::runBenchmarks(argc, argv); }
