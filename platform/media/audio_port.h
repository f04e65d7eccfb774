// Microphone and speaker ports. The real adapters are Qt Multimedia's source and sink on the
// chosen device; the file-fed microphone (a WAV played from its start each time recording
// starts, then silence) and the WAV-writing speaker serve the console client and tests. Each
// object is created, used and destroyed on one thread (the recorder's or the player's).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kestrel::media {

// Why a device did not open: a code (shown in hexadecimal) and the system's text for it.
struct DeviceError {
    unsigned code = 0;
    QString text;
};

class AudioInput : public QObject {
    Q_OBJECT
public:
    // Opens the device and starts recording; blocks of at most `blockBytes` follow as
    // blockRecorded on the owner's thread.
    virtual bool Start(int blockBytes, DeviceError* error) = 0;
    // Stops recording and closes the device; no block follows.
    virtual void Stop() = 0;

signals:
    void blockRecorded(QByteArray samples);
};

class AudioOutput : public QObject {
    Q_OBJECT
public:
    // Opens the device with room for `bufferBytes` of queued sound.
    virtual bool Start(int bufferBytes, DeviceError* error) = 0;
    // Queues samples to play after those already queued.
    virtual void Play(const QByteArray& samples) = 0;
    // Room left in the device's buffer: samples up to this many play without waiting for more
    // room. The caller keeps anything beyond it, so it can drop the oldest when it falls behind.
    virtual int BytesFree() const = 0;
    // The stream's own volume, 0.0 to 1.0; never the system mixer.
    virtual void SetVolume(double volume) = 0;
    // Drops what is queued and closes the device.
    virtual void Stop() = 0;
};

// A device as the personal settings list it; an empty id is the system's default device.
struct AudioDeviceInfo {
    QByteArray id;
    QString description;
};

std::vector<AudioDeviceInfo> AudioInputDevices();
std::vector<AudioDeviceInfo> AudioOutputDevices();

// Makes devices on the thread that calls it. Settings or command-line options choose the kind.
using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

AudioInputFactory QtAudioInput(QByteArray deviceId);
AudioOutputFactory QtAudioOutput(QByteArray deviceId);
// Any PCM WAV, converted to the channel's format; plays from its start on every Start, in real
// time, then silence. A file that cannot be read fails Start with its reason.
AudioInputFactory WavFileInput(QString path);
// Everything played is written to an 8 kHz mono 8-bit WAV (the header kept valid as it grows).
// With `alsoPlay`, the samples also go to the default device.
AudioOutputFactory WavFileOutput(QString path, AudioOutputFactory alsoPlay = {});

} // namespace kestrel::media
