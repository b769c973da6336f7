// mux: a 1200-frame 1080p60 H.264 stream at about 6 Mbit/s muxed into an
// MP4 file, one access unit at a time, through FFrtmp (in-process, the way
// the encode loop feeds it), timed from its construction to its
// destruction. Anchors, run alternately with ours:
//   ffmpeg  - `ffmpeg -f h264 -i ES -c copy out.mp4`, the whole process;
//   ffmpeg_one_frame - the same command over the stream's first access unit
//             alone: the process's launch, probe, header and trailer, which
//             each round's ffmpeg figure has that round's subtracted from
//             (the headline: ffmpeg's work for the other 1199 frames; ours
//             keeps its set-up and teardown, so this leans to ffmpeg);
//   lavf    - a plain single-threaded libavformat remux of the same bytes
//             from memory (custom read I/O, h264 demuxer, stream copy to
//             MP4), i.e. what this design costs without its hand-over.
// Figures: frames per wall second and frames per CPU second, medians.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "common/cpu_time.h"
#include "common/elementary_stream.h"
#include "common/probe.h"
#include "common/report.h"
#include "common/runner.h"
#include "common/shell.h"
#include "common/test_fixtures.h"
#include "output/ffrtmp.h"

namespace lumeno::bench {
namespace {

constexpr int kIoBufferBytes = 4096;  // as FFrtmp's probe context
constexpr AVRational kClock{1, 90000};

std::string AvError(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

Measurement RunOurs(const ElementaryStream& es, const std::filesystem::path& out, FILE* log) {
  char url[256] = {};
  const std::string path = out.string();
  if (path.size() >= sizeof url) Fail("ours: output path too long: " + path);
  std::memcpy(url, path.data(), path.size());

  Stopwatch watch;
  {
    FFrtmp output;
    int32_t status = output.FFInitFfrtmp(url, log);
    if (status != 0) Fail("ours: FFInitFfrtmp returned " + std::to_string(status));
    if ((status = output.FFStartOutput()) != 0) Fail("ours: FFStartOutput returned " + std::to_string(status));
    for (const AccessUnit& unit : es.units) {
      status = output.FFputBsData(es.Data(unit), unit.size, unit.dts, unit.pts);
      if (status != 0) Fail("ours: FFputBsData returned " + std::to_string(status));
    }
    (void)output.FFStopStreaming();  // timed here; the output tests judge the result
  }
  return watch.Elapsed();
}

Measurement RunFfmpeg(const ElementaryStream& es, const std::filesystem::path& out) {
  const std::string command = "ffmpeg -hide_banner -nostdin -nostats -loglevel error -y -f h264 -i " +
                              ShellQuote(es.path.string()) + " -c copy " + ShellQuote(out.string());
  Stopwatch watch;
  const int code = RunCommand(command);
  const Measurement m = watch.Elapsed();
  if (code != 0) Fail("ffmpeg exited with " + std::to_string(code) + ": " + command);
  return m;
}

struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int ReadMemory(void* opaque, uint8_t* destination, int size) {
  auto* in = static_cast<MemoryInput*>(opaque);
  const size_t n = std::min(static_cast<size_t>(size), in->size - in->position);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(destination, in->data + in->position, n);
  in->position += n;
  return static_cast<int>(n);
}

// Plain remux; frees what it made on every path, so a failure throws after.
Measurement RunLavf(const ElementaryStream& es, const std::filesystem::path& out) {
  MemoryInput input{es.bytes.data(), es.bytes.size(), 0};
  AVFormatContext* in = nullptr;
  AVIOContext* io = nullptr;
  AVFormatContext* mux = nullptr;
  AVPacket* packet = nullptr;
  std::string problem;

  Stopwatch watch;
  [&] {
    in = avformat_alloc_context();
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    io = avio_alloc_context(ioBuffer, kIoBufferBytes, 0, &input, &ReadMemory, nullptr, nullptr);
    packet = av_packet_alloc();
    if (!in || !io || !packet) return void(problem = "out of memory");
    in->pb = io;
    in->probesize = kIoBufferBytes;
    int r = avformat_open_input(&in, nullptr, av_find_input_format("h264"), nullptr);
    if (r < 0) return void(problem = "avformat_open_input: " + AvError(r));
    avformat_find_stream_info(in, nullptr);
    const int videoIndex = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) return void(problem = "no video stream");

    if ((r = avformat_alloc_output_context2(&mux, nullptr, "mp4", out.c_str())) < 0)
      return void(problem = "avformat_alloc_output_context2: " + AvError(r));
    AVStream* video = avformat_new_stream(mux, nullptr);
    if (!video || avcodec_parameters_copy(video->codecpar, in->streams[videoIndex]->codecpar) < 0)
      return void(problem = "cannot add the video stream");
    video->codecpar->codec_tag = 0;
    if ((r = avio_open(&mux->pb, mux->url, AVIO_FLAG_WRITE)) < 0) return void(problem = "avio_open: " + AvError(r));
    if ((r = avformat_write_header(mux, nullptr)) < 0) return void(problem = "avformat_write_header: " + AvError(r));

    size_t next = 0;
    while (av_read_frame(in, packet) >= 0) {
      if (packet->stream_index != videoIndex) {
        av_packet_unref(packet);
        continue;
      }
      if (next >= es.units.size()) return void(problem = "more packets than access units");
      const AccessUnit& unit = es.units[next++];
      packet->stream_index = video->index;
      packet->pts = av_rescale_q(unit.pts, kClock, video->time_base);
      packet->dts = av_rescale_q(unit.dts, kClock, video->time_base);
      packet->duration = av_rescale_q(90000 / es.recipe.fps, kClock, video->time_base);
      packet->pos = -1;
      if ((r = av_interleaved_write_frame(mux, packet)) < 0)
        return void(problem = "av_interleaved_write_frame: " + AvError(r));
    }
    if ((r = av_write_trailer(mux)) < 0) return void(problem = "av_write_trailer: " + AvError(r));
  }();
  if (mux) {
    avio_closep(&mux->pb);
    avformat_free_context(mux);
  }
  av_packet_free(&packet);
  avformat_close_input(&in);
  if (io) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  const Measurement m = watch.Elapsed();
  if (!problem.empty()) Fail("lavf: " + problem);
  return m;
}

int Main(int argc, char** argv) {
  const RunnerOptions options = ParseRunnerOptions(argc, argv, "bench_mux");
  av_log_set_level(AV_LOG_ERROR);  // no per-run format dumps in the timings or on the screen

  const StreamRecipe recipe;  // 1200 frames, 1920x1080, 60 fps, 6 Mbit/s, H.264
  const ElementaryStream es = LoadElementaryStream(recipe);
  const int frames = static_cast<int>(es.units.size());

  TempDir tmp("lumeno-bench-mux");
  const std::filesystem::path logPath = tmp / "ffrtmp.log";
  FILE* log = std::fopen(logPath.c_str(), "w");
  if (!log) Fail("cannot create " + logPath.string());

  PrintMachineNote();
  AlternatingRunner runner(options);
  // Every output is checked (packets, codec, size) outside the timing; the
  // first of each contender is also decoded frame by frame.
  auto measured = [&](const std::string& name, auto run) {
    return [&, name, run, decoded = false](int) mutable {
      const std::filesystem::path out = tmp / (name + ".mp4");
      std::filesystem::remove(out);
      const Measurement m = run(out);
      // Profiling a contender alone (--only) checks just its first output.
      if (!decoded || options.only.empty())
        ExpectVideo(name, out.string(), "h264", recipe.width, recipe.height, frames, !decoded);
      decoded = true;
      std::filesystem::remove(out);
      return m;
    };
  };
  runner.Add("ours", measured("ours", [&](const std::filesystem::path& out) { return RunOurs(es, out, log); }));
  runner.Add("ffmpeg", measured("ffmpeg", [&](const std::filesystem::path& out) { return RunFfmpeg(es, out); }));
  // The one-frame input: the first access unit (a key frame with its SPS/PPS).
  ElementaryStream oneFrame;
  oneFrame.recipe = recipe;
  oneFrame.path = tmp / "one_frame.h264";
  oneFrame.units = {es.units.front()};
  {
    FILE* file = std::fopen(oneFrame.path.c_str(), "wb");
    const AccessUnit& unit = es.units.front();
    if (!file || std::fwrite(es.Data(unit), 1, unit.size, file) != unit.size || std::fclose(file) != 0)
      Fail("cannot write " + oneFrame.path.string());
  }
  runner.Add("ffmpeg_one_frame", [&](int) {
    const std::filesystem::path out = tmp / "ffmpeg_one_frame.mp4";
    std::filesystem::remove(out);
    const Measurement m = RunFfmpeg(oneFrame, out);
    ExpectVideo("ffmpeg_one_frame", out.string(), "h264", recipe.width, recipe.height, 1, false);
    std::filesystem::remove(out);
    return m;
  });
  runner.Add("lavf", measured("lavf", [&](const std::filesystem::path& out) { return RunLavf(es, out); }));
  runner.Run();
  std::fclose(log);

  auto wallFps = [&](const std::string& name) {
    return frames / Median(Field(runner.Samples(name), &Measurement::wallSeconds));
  };
  auto cpuFps = [&](const std::string& name, double Measurement::*field) {
    return frames / Median(Field(runner.Samples(name), field));
  };
  PrintNote("mux: %d frames %dx%d %s, %.2f Mbit/s (%zu bytes), into MP4 in %s", frames, recipe.width, recipe.height,
            recipe.codec.c_str(), es.MbitPerSecond(), es.bytes.size(), tmp.path().parent_path().c_str());
  if (!options.only.empty()) {
    const auto& samples = runner.Samples(options.only);
    PrintNote("%s alone: median wall %.2f ms, cpu %.2f ms, child cpu %.2f ms over %d rounds", options.only.c_str(),
              Median(Field(samples, &Measurement::wallSeconds)) * 1e3,
              Median(Field(samples, &Measurement::cpuSeconds)) * 1e3,
              Median(Field(samples, &Measurement::childCpuSeconds)) * 1e3, options.rounds);
    return 0;
  }
  // ffmpeg less its one-frame run of the same round: the work for the
  // other frames.
  const std::vector<Measurement>& whole = runner.Samples("ffmpeg");
  const std::vector<Measurement>& fixed = runner.Samples("ffmpeg_one_frame");
  std::vector<double> netWall, netCpu;
  for (size_t i = 0; i < whole.size() && i < fixed.size(); ++i) {
    netWall.push_back(whole[i].wallSeconds - fixed[i].wallSeconds);
    netCpu.push_back(whole[i].childCpuSeconds - fixed[i].childCpuSeconds);
  }
  const double netFrames = frames - 1;
  PrintNote("medians of %d rounds (+%d warm-up), ours/ffmpeg/ffmpeg_one_frame/lavf alternating; fps = %d / wall time; "
            "ffmpeg_less_one_frame: %d / (ffmpeg - ffmpeg_one_frame of the same round)",
            options.rounds, options.warmup, frames, frames - 1);
  PrintNote("wall: ours %s, ffmpeg %s, ffmpeg_one_frame %s, lavf %s", WallSummary(runner.Samples("ours")).c_str(),
            WallSummary(whole).c_str(), WallSummary(fixed).c_str(), WallSummary(runner.Samples("lavf")).c_str());
  PrintNote("ffmpeg less its one-frame run: wall median %.1f ms, child cpu median %.1f ms (10 ms ticks)",
            Median(netWall) * 1e3, Median(netCpu) * 1e3);
  PrintFigure("mux.fps", "fps", wallFps("ours"), "ffmpeg_less_one_frame", netFrames / Median(netWall));
  PrintFigure("mux.fps", "fps", wallFps("ours"), "lavf", wallFps("lavf"));
  // CPU: ours and lavf from the process CPU clock; ffmpeg from its cutime+cstime (10 ms ticks).
  const double netCpuMedian = Median(netCpu);
  PrintFigure("mux.cpu_fps", "frames/cpu-s", cpuFps("ours", &Measurement::cpuSeconds), "ffmpeg_less_one_frame",
              netCpuMedian > 0 ? netFrames / netCpuMedian : 0);
  PrintFigure("mux.cpu_fps", "frames/cpu-s", cpuFps("ours", &Measurement::cpuSeconds), "lavf",
              cpuFps("lavf", &Measurement::cpuSeconds));
  // The whole ffmpeg process, launch included (the figure before).
  PrintFigure("mux.fps_whole_process", "fps", wallFps("ours"), "ffmpeg", wallFps("ffmpeg"));
  PrintFigure("mux.cpu_fps_whole_process", "frames/cpu-s", cpuFps("ours", &Measurement::cpuSeconds), "ffmpeg",
              cpuFps("ffmpeg", &Measurement::childCpuSeconds));
  return 0;
}

}  // namespace
}  // namespace lumeno::bench

int main(int argc, char** argv) { return lumeno::bench::RunBenchmark("bench_mux", lumeno::bench::Main, argc, argv); }
