#include "platform/media/video_codec.h"
#include "platform/media/video_frame.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kestrel::media {
namespace {

// A camera-like frame: smooth shading with a few hard-edged shapes, laid out as a frame
// (bottom-up B, G, R).
QByteArray SceneFrame() {
    QImage image(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const bool inDisc = (x - 60) * (x - 60) + (y - 70) * (y - 70) < 30 * 30;
            const bool inBox = x >= 110 && x < 150 && y >= 30 && y < 60;
            image.setPixel(x, y,
                           inDisc  ? qRgb(200, 60, 40)
                           : inBox ? qRgb(40, 80, 190)
                                   : qRgb(60 + x / 2, 90 + y / 2, 120));
        }
    }
    return ImageToFrame(image);
}

QByteArray NoiseFrame(unsigned seed) {
    std::mt19937 random(seed);
    QByteArray frame(kFrameBytes, Qt::Uninitialized);
    for (char& byte : frame)
        byte = static_cast<char>(random() & 1 ? 255 : 0);
    return frame;
}

double Psnr(const QImage& a, const QImage& b) {
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += d * d;
        }
    }
    const double mse = squares / (a.width() * a.height() * 3.0);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// Fields of a baseline H.263 picture header: start code (22 bits), temporal reference (8), type
// (13: source format in bits 6 to 8, coding type in bit 9), then the quantiser (5).
struct PictureHeader {
    bool startCode;
    int sourceFormat;
    bool intra;
    int quantiser;
};
PictureHeader ReadHeader(const QByteArray& picture) {
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(picture.at(i)); };
    return {byte(0) == 0 && byte(1) == 0 && (byte(2) & 0xfc) == 0x80, (byte(4) >> 2) & 7,
            ((byte(4) >> 1) & 1) == 0, byte(5) & 0x1f};
}

// libavcodec as another peer's codec: raw pictures at any size, and the coded picture as it is.
struct Reference {
    // An INTRA picture of one flat colour (Y, Cb, Cr) at any H.263 size.
    static QByteArray Encode(int width, int height, int y, int cb, int cr) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H263);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = {1, 25};
        context->gop_size = 0;
        EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        for (int row = 0; row < height; ++row) {
            std::memset(frame->data[0] + row * frame->linesize[0], y, width);
            if (row % 2 == 0) {
                std::memset(frame->data[1] + row / 2 * frame->linesize[1], cb, width / 2);
                std::memset(frame->data[2] + row / 2 * frame->linesize[2], cr, width / 2);
            }
        }
        frame->pts = 0;
        AVPacket* packet = av_packet_alloc();
        QByteArray picture;
        if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0)
            picture = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
        return picture;
    }

    struct Sample {
        int y, cb, cr;
    };
    // The coded picture's own sample at (x, y), top row first, as any H.263 decoder sees it.
    static Sample Decode(const QByteArray& picture, int x, int y) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, picture.size());
        std::memcpy(packet->data, picture.constData(), picture.size());
        AVFrame* frame = av_frame_alloc();
        Sample sample{-1, -1, -1};
        if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0)
            sample = {frame->data[0][y * frame->linesize[0] + x],
                      frame->data[1][y / 2 * frame->linesize[1] + x / 2],
                      frame->data[2][y / 2 * frame->linesize[2] + x / 2]};
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        return sample;
    }
};

TEST(H263Codec, SceneSurvivesTheRoundTrip) {
    const auto encoder = CreateH263Encoder();
    const auto decoder = CreateH263Decoder();
    ASSERT_TRUE(encoder && decoder);
    const QByteArray frame = SceneFrame();
    const std::optional<QByteArray> picture = encoder->Encode(frame);
    ASSERT_TRUE(picture);
    const PictureHeader header = ReadHeader(*picture);
    EXPECT_TRUE(header.startCode);
    EXPECT_EQ(header.sourceFormat, 2); // QCIF
    EXPECT_TRUE(header.intra);
    EXPECT_EQ(header.quantiser, 8);
    EXPECT_LE(picture->size(), kMaxCodedPictureBytes);

    const QImage shown = decoder->Decode(*picture);
    ASSERT_EQ(shown.size(), QSize(kFrameWidth, kFrameHeight));
    EXPECT_GE(Psnr(shown, FrameToImage(frame)), 30.0);

    // Every picture stands alone: the next one is INTRA too and decodes by itself.
    const std::optional<QByteArray> next = encoder->Encode(frame);
    ASSERT_TRUE(next);
    EXPECT_TRUE(ReadHeader(*next).intra);
    EXPECT_GE(Psnr(CreateH263Decoder()->Decode(*next), FrameToImage(frame)), 30.0);
}

// The upright picture a camera gives: quadrants red (top left), green (top right), blue (bottom
// left), white (bottom right).
QByteArray QuadrantFrame() {
    QByteArray frame(kFrameBytes, Qt::Uninitialized);
    for (int row = 0; row < kFrameHeight; ++row) {
        const bool top = row >= kFrameHeight / 2; // rows are stored bottom up
        for (int x = 0; x < kFrameWidth; ++x) {
            const bool left = x < kFrameWidth / 2;
            const QRgb c = top ? (left ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                               : (left ? qRgb(0, 0, 255) : qRgb(255, 255, 255));
            char* p = frame.data() + (row * kFrameWidth + x) * 3;
            p[0] = static_cast<char>(qBlue(c));
            p[1] = static_cast<char>(qGreen(c));
            p[2] = static_cast<char>(qRed(c));
        }
    }
    return frame;
}

TEST(H263Codec, PeersSeeThePictureUprightInTrueColours) {
    const std::optional<QByteArray> picture = CreateH263Encoder()->Encode(QuadrantFrame());
    ASSERT_TRUE(picture);

    // On the wire the picture is upside down with red and blue exchanged: its top-left corner
    // is the camera's bottom-left blue, coded as red (Y 81, Cb 90, Cr 239), and its top-right
    // the camera's white.
    const Reference::Sample topLeft = Reference::Decode(*picture, 20, 20);
    EXPECT_NEAR(topLeft.y, 81, 6);
    EXPECT_NEAR(topLeft.cb, 90, 6);
    EXPECT_NEAR(topLeft.cr, 239, 6);
    EXPECT_NEAR(Reference::Decode(*picture, 150, 20).y, 234, 6);

    // The receiving peer shows it as the camera saw it.
    const QImage shown = CreateH263Decoder()->Decode(*picture);
    ASSERT_EQ(shown.size(), QSize(kFrameWidth, kFrameHeight));
    struct Corner {
        int x, y;
        QRgb colour;
    };
    for (const Corner& c :
         {Corner{20, 20, qRgb(255, 0, 0)}, Corner{150, 20, qRgb(0, 255, 0)},
          Corner{20, 120, qRgb(0, 0, 255)}, Corner{150, 120, qRgb(255, 255, 255)}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const QRgb p = shown.pixel(c.x, c.y);
        EXPECT_NEAR(qRed(p), qRed(c.colour), 12);
        EXPECT_NEAR(qGreen(p), qGreen(c.colour), 12);
        EXPECT_NEAR(qBlue(p), qBlue(c.colour), 12);
    }
}

TEST(H263Codec, OversizedPicturesAreCodedCoarserNeverCut) {
    const auto encoder = CreateH263Encoder();
    const auto decoder = CreateH263Decoder();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const std::optional<QByteArray> picture = encoder->Encode(NoiseFrame(seed));
        if (!picture)
            continue; // dropped whole, which is allowed
        EXPECT_LE(picture->size(), kMaxCodedPictureBytes);
        // Full-range noise does not fit at quantiser 8.
        EXPECT_GT(ReadHeader(*picture).quantiser, 8);
        EXPECT_EQ(decoder->Decode(*picture).size(), QSize(kFrameWidth, kFrameHeight));
    }
}

TEST(H263Codec, ShortFramesAreSkipped) {
    const auto encoder = CreateH263Encoder();
    EXPECT_FALSE(encoder->Encode(QByteArray(kFrameBytes - 1, 100)));
    EXPECT_FALSE(encoder->Encode({}));
    EXPECT_TRUE(encoder->Encode(QByteArray(kFrameBytes, 100)));
}

TEST(H263Codec, GarbageDecodesToNothing) {
    const auto decoder = CreateH263Decoder();
    const QByteArray good = *CreateH263Encoder()->Encode(SceneFrame());
    std::mt19937 random(7);
    QByteArray noise(3000, Qt::Uninitialized);
    for (char& byte : noise)
        byte = static_cast<char>(random());
    // A start code and a forbidden source format, then noise.
    const QByteArray badHeader = QByteArray("\x00\x00\x80\x02\x00", 5) + noise;
    for (const QByteArray& garbage :
         {QByteArray(), noise, QByteArray(1, '\0'), badHeader, good.left(4)}) {
        SCOPED_TRACE(garbage.size());
        EXPECT_TRUE(decoder->Decode(garbage).isNull());
    }
    // A picture with its body damaged must not bring the decoder down either.
    QByteArray damaged = good;
    for (int i = 8; i < damaged.size(); i += 3)
        damaged[i] = static_cast<char>(random());
    decoder->Decode(damaged);
    decoder->Decode(good.left(good.size() / 2));
    EXPECT_EQ(decoder->Decode(good).size(), QSize(kFrameWidth, kFrameHeight));
    // Stray bytes before a picture are skipped, as any H.263 decoder does.
    EXPECT_EQ(decoder->Decode(QByteArray("\x55\x00\x12", 3) + good).size(),
              QSize(kFrameWidth, kFrameHeight));
}

TEST(H263Codec, DecoderFollowsSizeChangesAndRefusesPicturesTooLargeToShow) {
    QTemporaryDir root;
    const auto decoder = CreateH263Decoder(root.path().toStdString());
    const QByteArray qcif = Reference::Encode(176, 144, 120, 128, 128);
    const QByteArray subQcif = Reference::Encode(128, 96, 120, 128, 128);
    const QByteArray cif = Reference::Encode(352, 288, 120, 128, 128);
    ASSERT_FALSE(qcif.isEmpty() || subQcif.isEmpty() || cif.isEmpty());
    QFile log(root.filePath("decoder.log"));
    ASSERT_TRUE(log.exists());
    EXPECT_EQ(log.size(), 0);

    EXPECT_EQ(decoder->Decode(qcif).size(), QSize(176, 144));
    EXPECT_EQ(decoder->Decode(subQcif).size(), QSize(128, 96));
    // 352 x 288 x 3 bytes is more than a picture may take.
    EXPECT_TRUE(decoder->Decode(cif).isNull());
    const QImage after = decoder->Decode(qcif);
    ASSERT_EQ(after.size(), QSize(176, 144));
    EXPECT_NEAR(qGreen(after.pixel(50, 50)), 121, 4); // grey: Y 120 is about solid 121

    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "Output buffer is not sufficient\n");
}

class PictureSplitterTest : public ::testing::Test {
protected:
    PictureSplitterTest() {
        const auto encoder = CreateH263Encoder();
        for (const QByteArray& frame : {SceneFrame(), QuadrantFrame(), QByteArray(kFrameBytes, 9)})
            pictures_.push_back(*encoder->Encode(frame));
    }
    QByteArray Stream() const { return pictures_[0] + pictures_[1] + pictures_[2]; }

    std::unique_ptr<PictureSplitter> splitter_ = CreateH263Splitter();
    std::vector<QByteArray> pictures_;
};

TEST_F(PictureSplitterTest, StreamComesOutAsTheSentPicturesWhateverTheReads) {
    // Whole stream in one read; small and odd reads; a read ending inside the second picture's
    // start code.
    const int cutInStartCode = pictures_[0].size() + 2;
    for (const int chunk : {0, 1, 7, 1000, cutInStartCode}) {
        SCOPED_TRACE(chunk);
        const QByteArray stream = Stream();
        std::vector<QByteArray> out;
        const int step = chunk == 0 ? stream.size() : chunk;
        for (int at = 0; at < stream.size(); at += step) {
            for (QByteArray& picture : splitter_->Feed(stream.mid(at, step)))
                out.push_back(std::move(picture));
        }
        // The last picture waits for the next start code, or for the stream to pause.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], pictures_[0]);
        EXPECT_EQ(out[1], pictures_[1]);
        EXPECT_EQ(splitter_->Flush(), pictures_[2]);
        EXPECT_EQ(splitter_->Flush(), std::nullopt);
    }
}

TEST_F(PictureSplitterTest, PictureCompletesWhenTheNextStartCodeArrives) {
    EXPECT_TRUE(splitter_->Feed(pictures_[0]).empty());
    const std::vector<QByteArray> out = splitter_->Feed(pictures_[1].left(4));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], pictures_[0]);
    EXPECT_TRUE(splitter_->Feed(pictures_[1].mid(4)).empty());
    EXPECT_EQ(splitter_->Flush(), pictures_[1]);
}

// A sender may send bytes that never contain a start code: every 80 000 of them are dropped,
// so nothing larger than that is ever gathered, and the next real picture still comes through
// (the decoder skips what is left of the noise before its start code).
TEST_F(PictureSplitterTest, BytesWithoutAStartCodeAreDroppedEveryEightyThousand) {
    const QByteArray noise(200000, '\x55'); // 0101...: never sixteen zero bits in a row
    for (const int chunk : {200000, 999}) {
        SCOPED_TRACE(chunk);
        std::vector<QByteArray> out;
        const QByteArray stream = noise + pictures_[0] + pictures_[1];
        for (int at = 0; at < stream.size(); at += chunk) {
            for (QByteArray& picture : splitter_->Feed(stream.mid(at, chunk)))
                out.push_back(std::move(picture));
        }
        // 200 000 = 2 x 80 000 dropped + the last 40 000, which lead the first picture.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].size(), 40000 + pictures_[0].size());
        EXPECT_EQ(out[0], noise.left(40000) + pictures_[0]);
        const auto decoder = CreateH263Decoder();
        EXPECT_FALSE(decoder->Decode(out[0]).isNull());
        EXPECT_EQ(splitter_->Flush(), pictures_[1]);
    }
}

} // namespace
} // namespace kestrel::media
