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

struct Device {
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

void CloseDevice(Device& d);

}  // namespace

// What the output's thread works on, kept alive by that thread as long as it runs: a stop()
// while the device is still opening leaves the thread to finish on its own.
struct AudioOutput::State {
    enum class Phase { NotStarted, Opening, Ready, Running, Stopping, Done };

    explicit State(bool wasapi) : tryWasapi(wasapi) {}

    void Run();
    bool OpenWasapi(Device& device);
    bool OpenWaveOut(Device& device);
    void FeedWasapi(Device& device);
    void FeedWaveOut(Device& device);

    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::NotStarted;
    const bool tryWasapi;
    Kind kind = Kind::None;
    engine::AudioFormat format;
    engine::AudioSource* source = nullptr;  // set by start(); pulled from only while Running
    std::atomic<double> latency{0.0};
    toolkit::KernelHandle stopEvent;  // set by stop(): wakes the feeding loop
};

AudioOutput::AudioOutput(bool tryWasapi) : state_(std::make_shared<State>(tryWasapi)) {}

double AudioOutput::latency() const { return state_->latency.load(); }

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
    std::lock_guard lock(state_->mutex);
    return state_->kind;
}

engine::AudioFormat AudioOutput::format() const
{
    EnsureOpened();
    std::lock_guard lock(state_->mutex);
    return state_->format;
}

void AudioOutput::EnsureOpened() const
{
    std::unique_lock lock(state_->mutex);
    BeginOpening(lock);
    state_->changed.wait(lock, [this] { return state_->phase != State::Phase::Opening; });
}

// Starts the output's thread, which opens the device, unless it has been started before.
void AudioOutput::BeginOpening(std::unique_lock<std::mutex>&) const
{
    State& s = *state_;
    if (s.phase != State::Phase::NotStarted)
        return;
    s.phase = State::Phase::Opening;
    s.stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    try {
        thread_ = std::thread([keep = state_] {
            try {
                keep->Run();
            } catch (...) {
                // Nothing leaves the thread: whatever failed, there is no sound and the engine
                // keeps time on the system clock.
                std::lock_guard lock(keep->mutex);
                keep->kind = Kind::None;
                keep->phase = State::Phase::Done;
                keep->changed.notify_all();
            }
        });
    } catch (...) {
        // No thread: no device, as when none answers.
        s.kind = Kind::None;
        s.phase = State::Phase::Done;
    }
}

bool AudioOutput::start(engine::AudioSource& source)
{
    EnsureOpened();
    std::lock_guard lock(state_->mutex);
    if (state_->phase != State::Phase::Ready || state_->kind == Kind::None)
        return false;
    state_->source = &source;
    state_->phase = State::Phase::Running;
    state_->changed.notify_all();
    return true;
}

void AudioOutput::stop()
{
    bool opening = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->phase == State::Phase::NotStarted)
            return;
        opening = state_->phase == State::Phase::Opening;
        if (state_->phase != State::Phase::Done)
            state_->phase = State::Phase::Stopping;
        if (state_->stopEvent)
            SetEvent(state_->stopEvent.get());
        state_->changed.notify_all();
    }
    if (thread_.joinable()) {
        // A thread still opening the device may take as long as the system does; it pulls from
        // no source (none was given) and ends by itself. One that has opened ends at once.
        if (opening)
            thread_.detach();
        else
            thread_.join();
    }
    std::lock_guard lock(state_->mutex);
    state_->source = nullptr;
}

// The audio thread: opens the device, waits for start(), feeds it until stop().
void AudioOutput::State::Run()
{
    trace::Mark("audio: thread started");
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Device device;
    Kind opened = Kind::None;
    try {
        if (tryWasapi && OpenWasapi(device))
            opened = Kind::Wasapi;
        else if (OpenWaveOut(device))
            opened = Kind::WaveOut;
    } catch (...) {
        opened = Kind::None;
    }
    trace::Mark("audio: device opened", opened == Kind::Wasapi ? "(WASAPI)" : opened == Kind::WaveOut ? "(waveOut)" : "(none)");
    bool run = false;
    {
        std::unique_lock lock(mutex);
        kind = opened;
        if (phase == Phase::Opening)
            phase = Phase::Ready;
        changed.notify_all();
        changed.wait(lock, [this] { return phase == Phase::Running || phase == Phase::Stopping; });
        run = phase == Phase::Running && opened != Kind::None;
    }
    if (run) {
        if (opened == Kind::Wasapi)
            FeedWasapi(device);
        else
            FeedWaveOut(device);
    }
    CloseDevice(device);
    {
        std::lock_guard lock(mutex);
        phase = Phase::Done;
    }
    if (SUCCEEDED(com))
        CoUninitialize();
}

bool AudioOutput::State::OpenWasapi(Device& device)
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
    device.client = client;
    device.render = render;
    device.ready = std::move(ready);
    device.bufferFrames = frames;
    std::lock_guard lock(mutex);
    this->format = format;
    return true;
}

bool AudioOutput::State::OpenWaveOut(Device& device)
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
    device.wave.reset(wave);
    device.waveDone = std::move(done);
    device.blocks.assign(kWaveBuffers, std::vector<std::int16_t>(kWaveBufferFrames * 2));
    std::lock_guard lock(mutex);
    format = engine::AudioFormat{44100, 2, engine::SampleFormat::Int16};
    return true;
}

void AudioOutput::State::FeedWasapi(Device& d)
{
    const double rate = format.sampleRate;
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
        latency = (padding + room) / rate;
        source->pull(data, room);
        return SUCCEEDED(d.render->ReleaseBuffer(room, 0));
    };
    if (!fill() || FAILED(d.client->Start()))
        return;
    const HANDLE waits[2] = {stopEvent.get(), d.ready.get()};
    while (true) {
        const DWORD r = WaitForMultipleObjects(2, waits, FALSE, 200);
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED)
            break;
        if (!fill())
            break;  // the device went away: the picture goes on, silently
    }
    d.client->Stop();
}

void AudioOutput::State::FeedWaveOut(Device& d)
{
    const double blockSeconds = static_cast<double>(kWaveBufferFrames) / 44100.0;
    for (int i = 0; i < kWaveBuffers; ++i) {
        WAVEHDR& h = d.headers[i];
        h.lpData = reinterpret_cast<LPSTR>(d.blocks[i].data());
        h.dwBufferLength = static_cast<DWORD>(d.blocks[i].size() * sizeof(std::int16_t));
        waveOutPrepareHeader(d.wave.get(), &h, sizeof(h));
        h.dwFlags |= WHDR_DONE;  // free for the first fill
    }
    const HANDLE waits[2] = {stopEvent.get(), d.waveDone.get()};
    while (true) {
        int queued = 0;
        for (WAVEHDR& h : d.headers)
            queued += (h.dwFlags & WHDR_DONE) ? 0 : 1;
        for (int i = 0; i < kWaveBuffers; ++i) {
            WAVEHDR& h = d.headers[i];
            if (!(h.dwFlags & WHDR_DONE))
                continue;
            latency = (queued + 1) * blockSeconds;
            source->pull(d.blocks[i].data(), kWaveBufferFrames);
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

namespace {

void CloseDevice(Device& d)
{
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

}  // namespace

}  // namespace qintaro::player
