// libavcodec's H.263 encoder, decoder and parser behind the video channel's coding ports.
#include "platform/media/frame_yuv.h"
#include "platform/media/video_codec.h"
#include "platform/media/video_frame.h"

#include <QFile>
#include <QSize>
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace kestrel::media {
namespace {

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ParserDeleter {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Parser = std::unique_ptr<AVCodecParserContext, ParserDeleter>;

constexpr int kIntraQuantiser = 8;
// Tried in turn when a picture comes out larger than kMaxCodedPictureBytes; 31 is H.263's
// coarsest.
constexpr std::array kQuantisers{kIntraQuantiser, 12, 16, 20, 24, 31};

class H263Encoder final : public VideoEncoder {
public:
    H263Encoder(CodecContext context, Frame frame, Packet packet)
        : context_(std::move(context)), frame_(std::move(frame)), packet_(std::move(packet)) {}

    std::optional<QByteArray> Encode(const QByteArray& frame) override {
        if (frame.size() < kFrameBytes || av_frame_make_writable(frame_.get()) < 0)
            return std::nullopt;
        FrameToYuv420(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                      {frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->data[2],
                       frame_->linesize[1]});
        for (const int quantiser : kQuantisers) {
            std::optional<QByteArray> picture = EncodeAt(quantiser);
            if (!picture || picture->size() <= kMaxCodedPictureBytes)
                return picture;
        }
        return std::nullopt;
    }

private:
    std::optional<QByteArray> EncodeAt(int quantiser) {
        frame_->quality = quantiser * FF_QP2LAMBDA;
        frame_->pict_type = AV_PICTURE_TYPE_I;
        // The encoder refuses a timestamp it has seen, and a retry is a new picture to it.
        frame_->pts = nextPts_++;
        if (avcodec_send_frame(context_.get(), frame_.get()) < 0 ||
            avcodec_receive_packet(context_.get(), packet_.get()) < 0)
            return std::nullopt;
        QByteArray picture(reinterpret_cast<const char*>(packet_->data), packet_->size);
        av_packet_unref(packet_.get());
        return picture;
    }

    CodecContext context_;
    Frame frame_;
    Packet packet_;
    std::int64_t nextPts_ = 0;
};

// BT.601 studio range back to R, G, B in 16.16 fixed point, rounded and clamped.
struct Rgb {
    int r, g, b;
};
Rgb YuvToRgb(int y, int cb, int cr) {
    const int luma = 76309 * (y - 16) + (1 << 15);
    const int u = cb - 128, v = cr - 128;
    const auto clamp = [](int value) { return std::clamp(value >> 16, 0, 255); };
    return {clamp(luma + 104597 * v), clamp(luma - 25675 * u - 53279 * v),
            clamp(luma + 132201 * u)};
}

// The picture size a baseline picture header announces; nullopt for no header, an invalid
// QSize for the extended header, whose size libavcodec reads itself.
std::optional<QSize> AnnouncedSize(const QByteArray& picture) {
    // Picture start code: 22 bits 0000 0000 0000 0000 1000 00 on a byte boundary (libavcodec
    // skips bytes before it, and so do we), then 8 bits of temporal reference and the type,
    // whose bits 6 to 8 give the source format.
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(picture[i]); };
    qsizetype at = 0;
    while (at + 5 <= picture.size() &&
           !(byte(at) == 0 && byte(at + 1) == 0 && (byte(at + 2) & 0xfc) == 0x80))
        ++at;
    if (at + 5 > picture.size())
        return std::nullopt;
    const std::uint32_t bits = (byte(at + 3) << 8) | byte(at + 4);
    switch ((bits >> 2) & 7) { // bits 35 to 37 from the start code
    case 1:
        return QSize(128, 96);
    case 2:
        return QSize(176, 144);
    case 3:
        return QSize(352, 288);
    case 4:
        return QSize(704, 576);
    case 5:
        return QSize(1408, 1152);
    case 7:
        return QSize();
    default:
        return std::nullopt;
    }
}

class H263Decoder final : public VideoDecoder {
public:
    explicit H263Decoder(const std::filesystem::path& logFolder) {
        if (!logFolder.empty()) {
            log_.setFileName(QString::fromStdString((logFolder / "decoder.log").string()));
            if (!log_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                log_.setFileName({});
        }
    }

    bool Open() {
        context_.reset();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
        CodecContext context(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!context || avcodec_open2(context.get(), codec, nullptr) < 0)
            return false;
        context_ = std::move(context);
        return frame_ && packet_;
    }

    QImage Decode(const QByteArray& picture) override {
        const std::optional<QSize> announced = AnnouncedSize(picture);
        if (!announced)
            return {};
        if (announced->isValid()) {
            if (TooLarge(announced->width(), announced->height()))
                return {};
            // A picture of another format starts the decoder afresh rather than decoding
            // into buffers sized for the old one.
            if (*announced != lastSize_ && !lastSize_.isEmpty() && !Open())
                return {};
            lastSize_ = *announced;
        }
        if (!context_ || av_new_packet(packet_.get(), picture.size()) < 0)
            return {};
        std::memcpy(packet_->data, picture.constData(), picture.size());
        const int sent = avcodec_send_packet(context_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0 || avcodec_receive_frame(context_.get(), frame_.get()) < 0)
            return {};
        QImage image;
        if (!TooLarge(frame_->width, frame_->height) && frame_->format == AV_PIX_FMT_YUV420P)
            image = DisplayImage(*frame_);
        av_frame_unref(frame_.get());
        return image;
    }

private:
    bool TooLarge(int width, int height) {
        if (static_cast<std::int64_t>(width) * height * 3 <= kMaxDecodedBytes)
            return false;
        if (log_.isOpen()) {
            log_.write("Output buffer is not sufficient\n");
            log_.flush();
        }
        return true;
    }

    // Peers hand the decoded R, G, B pixels, rows in the picture's order, to a display that
    // reads them as a bottom-up B, G, R bitmap. The picture shown is therefore the coded one
    // turned upside down with red and blue exchanged, which undoes what the sender did.
    static QImage DisplayImage(const AVFrame& frame) {
        QImage image(frame.width, frame.height, QImage::Format_RGB32);
        for (int row = 0; row < frame.height; ++row) {
            const std::uint8_t* y = frame.data[0] + row * frame.linesize[0];
            const std::uint8_t* cb = frame.data[1] + (row / 2) * frame.linesize[1];
            const std::uint8_t* cr = frame.data[2] + (row / 2) * frame.linesize[2];
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(frame.height - 1 - row));
            for (int x = 0; x < frame.width; ++x) {
                const Rgb coded = YuvToRgb(y[x], cb[x / 2], cr[x / 2]);
                out[x] = qRgb(coded.b, coded.g, coded.r);
            }
        }
        return image;
    }

    QFile log_;
    CodecContext context_;
    Frame frame_{av_frame_alloc()};
    Packet packet_{av_packet_alloc()};
    QSize lastSize_;
};

// The parser keeps everything since the last start code; a sender that sends no start codes
// must not make it keep more than this. Coded pictures are far smaller.
constexpr int kMaxGatheredBytes = 80000;

class H263Splitter final : public PictureSplitter {
public:
    explicit H263Splitter(CodecContext context) : context_(std::move(context)) {}

    bool Reset() {
        parser_.reset(av_parser_init(AV_CODEC_ID_H263));
        gathered_ = 0;
        return parser_ != nullptr;
    }

    std::vector<QByteArray> Feed(const QByteArray& bytes) override {
        std::vector<QByteArray> pictures;
        // The parser may read a little past the end of its input.
        padded_.assign(bytes.begin(), bytes.end());
        padded_.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        const std::uint8_t* data = padded_.data();
        int left = bytes.size();
        while (left > 0) {
            std::uint8_t* out = nullptr;
            int outSize = 0;
            // Never more at once than the parser may still gather.
            const int step = std::min(left, kMaxGatheredBytes - gathered_);
            const int used = av_parser_parse2(parser_.get(), context_.get(), &out, &outSize, data,
                                              step, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0)
                break;
            if (outSize > 0) {
                pictures.emplace_back(reinterpret_cast<const char*>(out), outSize);
                gathered_ = 0; // what was used ended that picture
            } else if (used == 0) {
                break;
            } else {
                gathered_ += used;
            }
            data += used;
            left -= used;
            // No picture ends within the bound: what was gathered is dropped.
            if (gathered_ >= kMaxGatheredBytes)
                Reset();
        }
        return pictures;
    }

    std::optional<QByteArray> Flush() override {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser_.get(), context_.get(), &out, &outSize, nullptr, 0, AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, 0);
        std::optional<QByteArray> picture;
        if (outSize > 0)
            picture.emplace(reinterpret_cast<const char*>(out), outSize);
        // A flushed parser still believes it is inside a picture; the next bytes start anew.
        Reset();
        return picture;
    }

private:
    CodecContext context_;
    Parser parser_;
    int gathered_ = 0; // bytes handed to the parser since its last picture
    std::vector<std::uint8_t> padded_;
};

} // namespace

std::unique_ptr<VideoEncoder> CreateH263Encoder() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H263);
    CodecContext context(codec ? avcodec_alloc_context3(codec) : nullptr);
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet)
        return nullptr;
    context->width = kFrameWidth;
    context->height = kFrameHeight;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 25};
    // Every picture INTRA at a fixed quantiser: no picture depends on another.
    context->gop_size = 0;
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = kIntraQuantiser * FF_QP2LAMBDA;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kFrameWidth;
    frame->height = kFrameHeight;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return std::make_unique<H263Encoder>(std::move(context), std::move(frame), std::move(packet));
}

std::unique_ptr<VideoDecoder> CreateH263Decoder(const std::filesystem::path& logFolder) {
    // A damaged picture is dropped without a message; libavcodec would otherwise print several
    // lines for each one, and the sender decides how many it sends.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    auto decoder = std::make_unique<H263Decoder>(logFolder);
    if (!decoder->Open())
        return nullptr;
    return decoder;
}

std::unique_ptr<PictureSplitter> CreateH263Splitter() {
    CodecContext context(avcodec_alloc_context3(nullptr));
    if (!context)
        return nullptr;
    context->codec_id = AV_CODEC_ID_H263;
    auto splitter = std::make_unique<H263Splitter>(std::move(context));
    if (!splitter->Reset())
        return nullptr;
    return splitter;
}

} // namespace kestrel::media
