#include "player/win32/AudioOutput.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <mmsystem.h>
#include <wrl/client.h>

#include <array>
#include <vector>

#include "trace/Trace.h"

using Microsoft::WRL::ComPtr;

namespace qintaro::player {
namespace {

constexpr REFERENCE_TIME kWasapiBuffer = 400000;  // 40 ms, in 100 ns units
constexpr int kWaveBuffers = 4;
constexpr int kWaveBufferFrames = 2205;          // 50 ms at 44.1 kHz

// The extensible format's sub-types: the format tag inside the base GUID of KSDATAFORMAT.
constexpr GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

bool IsFloat(const WAVEFORMATEX* f)
{
    if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return f->wBitsPerSample == 32;
    if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
        return IsEqualGUID(x->SubFormat, kSubtypeFloat) && f->wBitsPerSample == 32;
    }
    return false;
}

bool IsPcm16(const WAVEFORMATEX* f)
{
    if (f->wFormatTag == WAVE_FORMAT_PCM)
        return f->wBitsPerSample == 16;
    if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
        return IsEqualGUID(x->SubFormat, kSubtypePcm) && f->wBitsPerSample == 16;
    }
    return false;
}

struct CoTaskFree {
    void operator()(void* p) const { CoTaskMemFree(p); }
};

// Stops what is playing and closes the device; every buffer has come back by then.
void CloseWave(HWAVEOUT wave)
{
    waveOutReset(wave);
    waveOutClose(wave);
}

}  // namespace

struct AudioOutput::Device {
    // WASAPI
    ComPtr<IAudioClient> client;
    ComPtr<IAudioRenderClient> render;
    toolkit::KernelHandle ready;  // the client's buffer event
    UINT32 bufferFrames = 0;
    // waveOut
    toolkit::KernelHandle waveDone;  // declared before the device: closed after it
    toolkit::UniqueHandle<HWAVEOUT, &CloseWave> wave;
    std::array<WAVEHDR, kWaveBuffers> headers{};
    std::vector<std::vector<std::int16_t>> blocks;
};

void AudioOutput::WarmUp()
{
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        return;
    try {
        std::thread([] {
            trace::Mark("audio: warm-up begin");
            // What a first device opening loads and then keeps loaded for the process: the
            // device enumerator with the system's audio driver, and the wave mapper's drivers.
            const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            {
                ComPtr<IMMDeviceEnumerator> enumerator;
                ComPtr<IMMDevice> endpoint;
                if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                               IID_PPV_ARGS(&enumerator))))
                    enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint);
            }
            waveOutGetNumDevs();
            if (SUCCEEDED(com))
                CoUninitialize();
            trace::Mark("audio: warm-up end");
        }).detach();
    } catch (...) {
        // No thread: the first device opening does the loading itself.
    }
}

AudioOutput::~AudioOutput()
{
    stop();
}

AudioOutput::Kind AudioOutput::OpenedKind() const
{
    std::lock_guard lock(mutex_);
    return kind_;
}

engine::AudioFormat AudioOutput::format() const
{
    EnsureOpened();
    std::lock_guard lock(mutex_);
    return format_;
}

void AudioOutput::EnsureOpened() const
{
    std::unique_lock lock(mutex_);
    BeginOpening(lock);
    changed_.wait(lock, [this] { return phase_ != Phase::Opening; });
}

// Starts the output's thread, which opens the device, unless it has been started before.
void AudioOutput::BeginOpening(std::unique_lock<std::mutex>&) const
{
    if (phase_ == Phase::NotStarted) {
        phase_ = Phase::Opening;
        auto* self = const_cast<AudioOutput*>(this);
        self->stopEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        try {
            thread_ = std::thread([self] {
                try {
                    self->Run();
                } catch (...) {
                    // Nothing leaves the thread: whatever failed, there is no sound and the engine
                    // keeps time on the system clock.
                    std::lock_guard lock(self->mutex_);
                    self->kind_ = Kind::None;
                    self->phase_ = Phase::Done;
                    self->changed_.notify_all();
                }
            });
        } catch (...) {
            // No thread: no device, as when none answers.
            self->kind_ = Kind::None;
            phase_ = Phase::Done;
        }
    }
}

bool AudioOutput::start(engine::AudioSource& source)
{
    EnsureOpened();
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Ready || kind_ == Kind::None)
        return false;
    source_ = &source;
    phase_ = Phase::Running;
    changed_.notify_all();
    return true;
}

void AudioOutput::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (phase_ == Phase::NotStarted)
            return;
        if (phase_ != Phase::Done)
            phase_ = Phase::Stopping;
        if (stopEvent_)
            SetEvent(stopEvent_.get());
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    stopEvent_.reset();
    source_ = nullptr;
}

// The audio thread: opens the device, waits for start(), feeds it until stop().
void AudioOutput::Run()
{
    trace::Mark("audio: thread started");
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Device device;
    device_ = &device;
    Kind kind = Kind::None;
    try {
        if (tryWasapi_ && OpenWasapi())
            kind = Kind::Wasapi;
        else if (OpenWaveOut())
            kind = Kind::WaveOut;
    } catch (...) {
        kind = Kind::None;
    }
    trace::Mark("audio: device opened", kind == Kind::Wasapi ? "(WASAPI)" : kind == Kind::WaveOut ? "(waveOut)" : "(none)");
    bool run = false;
    {
        std::unique_lock lock(mutex_);
        kind_ = kind;
        if (phase_ == Phase::Opening)
            phase_ = Phase::Ready;
        changed_.notify_all();
        changed_.wait(lock, [this] { return phase_ == Phase::Running || phase_ == Phase::Stopping; });
        run = phase_ == Phase::Running && kind != Kind::None;
    }
    if (run) {
        if (kind == Kind::Wasapi)
            FeedWasapi();
        else
            FeedWaveOut();
    }
    CloseDevice();
    device_ = nullptr;
    {
        std::lock_guard lock(mutex_);
        phase_ = Phase::Done;
    }
    if (SUCCEEDED(com))
        CoUninitialize();
}

bool AudioOutput::OpenWasapi()
{
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                IID_PPV_ARGS(&enumerator))))
        return false;
    ComPtr<IMMDevice> endpoint;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint)))
        return false;
    ComPtr<IAudioClient> client;
    if (FAILED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                  reinterpret_cast<void**>(client.GetAddressOf()))))
        return false;
    WAVEFORMATEX* raw = nullptr;
    if (FAILED(client->GetMixFormat(&raw)) || !raw)
        return false;
    std::unique_ptr<WAVEFORMATEX, CoTaskFree> mix(raw);
    engine::AudioFormat format;
    format.sampleRate = static_cast<int>(mix->nSamplesPerSec);
    format.channels = mix->nChannels;
    if (IsFloat(mix.get()))
        format.sample = engine::SampleFormat::Float32;
    else if (IsPcm16(mix.get()))
        format.sample = engine::SampleFormat::Int16;
    else
        return false;
    if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                  AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                                  kWasapiBuffer, 0, mix.get(), nullptr)))
        return false;
    toolkit::KernelHandle ready(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UINT32 frames = 0;
    ComPtr<IAudioRenderClient> render;
    if (!ready || FAILED(client->SetEventHandle(ready.get())) || FAILED(client->GetBufferSize(&frames)) ||
        FAILED(client->GetService(IID_PPV_ARGS(&render))))
        return false;
    device_->client = client;
    device_->render = render;
    device_->ready = std::move(ready);
    device_->bufferFrames = frames;
    std::lock_guard lock(mutex_);
    format_ = format;
    return true;
}

bool AudioOutput::OpenWaveOut()
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 44100 * 4;
    toolkit::KernelHandle done(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!done)
        return false;
    HWAVEOUT wave = nullptr;
    if (waveOutOpen(&wave, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(done.get()), 0, CALLBACK_EVENT) !=
        MMSYSERR_NOERROR)
        return false;
    device_->wave.reset(wave);
    device_->waveDone = std::move(done);
    device_->blocks.assign(kWaveBuffers, std::vector<std::int16_t>(kWaveBufferFrames * 2));
    std::lock_guard lock(mutex_);
    format_ = engine::AudioFormat{44100, 2, engine::SampleFormat::Int16};
    return true;
}

void AudioOutput::FeedWasapi()
{
    Device& d = *device_;
    const double rate = format_.sampleRate;
    auto fill = [&]() -> bool {
        UINT32 padding = 0;
        if (FAILED(d.client->GetCurrentPadding(&padding)))
            return false;
        const UINT32 room = d.bufferFrames - padding;
        if (room == 0)
            return true;
        BYTE* data = nullptr;
        if (FAILED(d.render->GetBuffer(room, &data)))
            return false;
        latency_ = (padding + room) / rate;
        source_->pull(data, room);
        return SUCCEEDED(d.render->ReleaseBuffer(room, 0));
    };
    if (!fill() || FAILED(d.client->Start()))
        return;
    const HANDLE waits[2] = {stopEvent_.get(), d.ready.get()};
    while (true) {
        const DWORD r = WaitForMultipleObjects(2, waits, FALSE, 200);
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED)
            break;
        if (!fill())
            break;  // the device went away: the picture goes on, silently
    }
    d.client->Stop();
}

void AudioOutput::FeedWaveOut()
{
    Device& d = *device_;
    const double blockSeconds = static_cast<double>(kWaveBufferFrames) / 44100.0;
    for (int i = 0; i < kWaveBuffers; ++i) {
        WAVEHDR& h = d.headers[i];
        h.lpData = reinterpret_cast<LPSTR>(d.blocks[i].data());
        h.dwBufferLength = static_cast<DWORD>(d.blocks[i].size() * sizeof(std::int16_t));
        waveOutPrepareHeader(d.wave.get(), &h, sizeof(h));
        h.dwFlags |= WHDR_DONE;  // free for the first fill
    }
    const HANDLE waits[2] = {stopEvent_.get(), d.waveDone.get()};
    while (true) {
        int queued = 0;
        for (WAVEHDR& h : d.headers)
            queued += (h.dwFlags & WHDR_DONE) ? 0 : 1;
        for (int i = 0; i < kWaveBuffers; ++i) {
            WAVEHDR& h = d.headers[i];
            if (!(h.dwFlags & WHDR_DONE))
                continue;
            latency_ = (queued + 1) * blockSeconds;
            source_->pull(d.blocks[i].data(), kWaveBufferFrames);
            h.dwFlags &= ~WHDR_DONE;
            if (waveOutWrite(d.wave.get(), &h, sizeof(h)) != MMSYSERR_NOERROR)
                return;
            ++queued;
        }
        const DWORD r = WaitForMultipleObjects(2, waits, FALSE, 200);
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED)
            break;
    }
}

void AudioOutput::CloseDevice()
{
    Device& d = *device_;
    d.render.Reset();
    d.client.Reset();
    d.ready.reset();
    if (d.wave) {
        waveOutReset(d.wave.get());  // every buffer comes back before it is unprepared
        for (WAVEHDR& h : d.headers)
            if (h.dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(d.wave.get(), &h, sizeof(h));
    }
    d.wave.reset();
    d.waveDone.reset();
}

}  // namespace qintaro::player
