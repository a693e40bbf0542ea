// What the preview window tests share: WAV files written in a temporary folder, the window made
// through ShowPreview and waited for, and pixels of its lanes.
#pragma once

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ui/common/window_services.h"
#include "ui/preview/preview_form.h"
#include "ui/preview/preview_window.h"
#include "wav_fixture.h"

namespace tessaloom::testing {

// A sine of `amplitude` steps, 100 frames a period, `channels` alike.
inline std::vector<std::int16_t> SineSamples(std::size_t frames, int amplitude, int channels = 1) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 100)));
        for (int c = 0; c < channels; ++c) {
            samples.push_back(value);
        }
    }
    return samples;
}

inline QString WriteWav(const QTemporaryDir& folder, const QString& name, const Bytes& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    return path;
}

// Shows the pair and waits until every lane is read.
inline ui::PreviewWindow* PreviewOf(const QString& first, const QString& second) {
    ui::ShowPreview(nullptr, first, second);
    ui::PreviewWindow* window = ui::CurrentPreviewWindow();
    if (window) {
        if (!QTest::qWaitFor([&] { return !window->loading(); }, 60000)) {
            return nullptr;
        }
    }
    return window;
}

// Closes the preview window and waits until it is gone.
inline bool ClosePreview() {
    if (ui::PreviewWindow* window = ui::CurrentPreviewWindow()) {
        window->close();
    }
    return QTest::qWaitFor([] { return ui::CurrentPreviewWindow() == nullptr; }, 10000);
}

// The bytes a lane plays and draws, read through its source.
inline QByteArray LaneBytes(const ui::LaneContent& lane) {
    QByteArray bytes;
    if (lane.source) {
        bytes.resize(static_cast<qsizetype>(lane.source->size()));
        (void)lane.source->readAt(0,
                                  std::span<std::byte>(reinterpret_cast<std::byte*>(bytes.data()),
                                                       static_cast<std::size_t>(bytes.size())));
    }
    return bytes;
}

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows of column x of `image` holding `color`: first and last, or -1 when none.
struct ColumnSpan {
    int top = -1;
    int bottom = -1;
    bool any() const { return top >= 0; }
};
inline ColumnSpan SpanOf(const QImage& image, int x, const QColor& color) {
    ColumnSpan span;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y) == color) {
            if (span.top < 0) {
                span.top = y;
            }
            span.bottom = y;
        }
    }
    return span;
}

inline int CountPixels(const QImage& image, const QColor& color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixelColor(x, y) == color;
        }
    }
    return count;
}

}  // namespace tessaloom::testing
