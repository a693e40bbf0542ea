/*
 * Builds the preview window's texts about its lanes. Lane names come from a fixed table, and
 * captions join the name, the file name and the format as the engine describes it. The mix peak is
 * shown in dBFS and turns red at full scale. The file also gives the texts for each reading step
 * and for which stretch of the whole the lanes show.
 */
#include "ui/preview/lane_captions.h"

#include <QFileInfo>
#include <QLabel>
#include <cmath>

#include "engine/describe_format.h"
#include "engine/waveform.h"
#include "ui/preview/lane_reader.h"
#include "ui/preview/lane_view.h"

namespace tessaloom::ui {
namespace {

// Indexed by LaneIndex and sized kLaneCount, so the order here must match that index: first file,
// second file, mix.
const char* const kLaneNames[kLaneCount] = {"1st File", "2nd File", "Mix"};

QString LayoutText(const SoundLayout& layout) {
    return QString::fromStdString(DescribeFormat(FactsOf(layout), FormatWords::kCaption));
}

}  // namespace

QString LaneName(PreviewLane lane) {
    return QString::fromLatin1(kLaneNames[LaneIndex(lane)]);
}

QString LaneCaption(PreviewLane lane, const LaneContent& content) {
    QString caption = LaneName(lane);
    // The mix lane names no file, only where its samples come from; the two input lanes show the
    // bare file name without its folder.
    if (lane == PreviewLane::Mix) {
        caption += QStringLiteral(", as Start Mixing writes it");
    } else if (!content.path.isEmpty()) {
        caption += QStringLiteral(": ") + QFileInfo(content.path).fileName();
    }
    // The format is added only once a waveform exists and its encoding is supported, so a file
    // that cannot be read shows its name alone.
    if (content.wave && content.wave->layout.encoding != SampleEncoding::Unsupported) {
        caption += QStringLiteral("  (%1)").arg(LayoutText(content.wave->layout));
    }
    return caption;
}

void ShowMixPeak(QLabel& label, const LaneContent& mix) {
    if (mix.wave && mix.wave->complete) {
        const double peak = mix.wave->peak;
        // dBFS is 20·log10 of the peak, shown with one decimal: a peak of 0.5 gives -6.0 and a
        // peak of 1.0 gives 0.0.
        if (mix.wave->reachesFullScale) {
            label.setText(QStringLiteral("Peak %1 dBFS: reaches full scale (marked red)")
                              .arg(peak > 0 ? 20 * std::log10(peak) : 0.0, 0, 'f', 1));
            label.setStyleSheet(QStringLiteral("color: #e00000; font-weight: bold;"));
        } else {
            // A zero peak means the whole mix is silent; it is said in words because log10(0) has
            // no finite value.
            label.setText(peak > 0
                              ? QStringLiteral("Peak %1 dBFS").arg(20 * std::log10(peak), 0, 'f', 1)
                              : QStringLiteral("Peak: silence"));
            // Clears any red style left over from an earlier mix that reached full scale.
            label.setStyleSheet(QString());
        }
    } else {
        label.clear();
    }
}

// step must lie between 0 and 3, the size of this table.
QString ReadingStepText(int step) {
    static const char* const kSteps[] = {"Reading the 1st file…", "Reading the 2nd file…",
                                         "Mixing as Start Mixing would…", "Reading the mix…"};
    return QString::fromUtf8(kSteps[step]);
}

QString ShownStretchText(const PreviewTimeline& timeline) {
    const PreviewTimeline& t = timeline;
    if (t.totalSeconds <= 0) {
        return {};
    }
    // A visible span of zero or less means the lanes show the whole length at once.
    if (t.visibleSeconds <= 0) {
        return QStringLiteral("Whole length shown: %1").arg(TimeText(t.totalSeconds, true));
    }
    return QStringLiteral("Showing %1 to %2 of %3")
        .arg(TimeText(t.startSeconds, true), TimeText(t.startSeconds + t.span(), true),
             TimeText(t.totalSeconds, true));
}

}  // namespace tessaloom::ui
