// SPDX-License-Identifier: MIT
// Random rows against the exact model: the estimators, ExtendedExp and
// TestFunction of the program, run by the model probe (tests/reference/model_probe.cpp)
// under the program's control word, compared bit for bit with the exact
// model (exact_schemes.h) on seeded random inputs.
//
//   random_rows [--seed S | --fresh] [--rows N] [--row I] PROBE [ARGUMENT...]
//
// PROBE and its arguments start the probe (`wine model_probe.exe` in the
// Windows trees).  Row I of seed S is the same row on every machine; the
// suite's fixed seed and the routine's number of rows are the defaults.  --fresh draws a new seed and prints it; --row I
// checks that one row alone, as a mismatch's report says to replay it.
//
// The model takes F2XM1's and FYL2X's results from the unit under test: it
// asks the probe for each one it meets, a block of rows at a time.  A
// mismatch names the routine, the seed, the row and its inputs, and the
// first step that differs: for an estimator its window (GaussDiff), the
// number of calls, each sample point and value, then the estimate.
//
// Exit status: 0 when every row matches, 1 when one does not or the probe
// ended early (a trap ends it by SIGFPE), 2 for bad arguments or a probe
// that cannot be started.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "exact_schemes.h"

extern char** environ;

namespace {

// The suite's fixed seed.  Its rows per routine (SuiteRows below): 30,000
// catch a fault that changes one result in 2,000 with probability 1 - e^-15;
// the routines that cost less run 300,000, which catch one in 20,000 as
// surely (a reordered quotient of one central scheme changes about one
// result in 15,000).
constexpr uint64_t SuiteSeed = 1;
constexpr long RowsPerBlock = 600;  // rows whose requests go to the probe together
constexpr int FailuresShown = 10;

// ---------------------------------------------------------------------------
// The rows.

enum Routine { Central2, Central4, Central8, Gauss, Exp, TestFn, RoutineCount };
const char* const RoutineNames[RoutineCount] = {"CentralDiff2", "CentralDiff4", "CentralDiff8",
                                                "GaussDiff", "ExtendedExp", "TestFunction"};
const long SuiteRows[RoutineCount] = {300000, 300000, 300000, 30000, 300000, 300000};

struct Row {
  Routine routine;
  long index;
  Real x, h, eps;       // h and eps for the estimators alone
  const char* cutoff;   // GaussDiff's: "wide", "tight" or "random"
};

// SplitMix64: row `index` of a seed drawn from its own stream, so that one
// row can be made alone.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  double Uniform() { return double(Next() >> 11) * 0x1p-53; }  // [0, 1)
  long Between(long low, long high) { return low + long(Next() % uint64_t(high - low + 1)); }
};

Real FromDouble(double value) {
  Real r;
  mpfr_set_d(r.v, value, MPFR_RNDN);
  return r;
}

// The Double `steps` units in the last place away from `value`.
double Nudged(double value, long steps) {
  for (; steps > 0; --steps) value = std::nextafter(value, INFINITY);
  for (; steps < 0; ++steps) value = std::nextafter(value, -INFINITY);
  return value;
}

// A Double argument in [low, high]: anywhere, within 40 of 0, tiny, next to a power of two,
// next to (n + 1/2) ln 2 (where the integer part of x log2 e changes), next
// to 1 (the table's own x), or of a short significand.
double RandomX(Random& random, double low, double high) {
  for (;;) {
    const double sign = random.Next() & 1 ? -1.0 : 1.0;
    double x = 0;
    switch (random.Between(0, 6)) {
      case 0: x = low + (high - low) * random.Uniform(); break;
      case 6: x = sign * 40 * random.Uniform(); break;
      case 1: x = sign * std::ldexp(1 + random.Uniform(), int(random.Between(-1074, -1))); break;
      case 2: x = Nudged(sign * std::ldexp(1.0, int(random.Between(-40, 9))),
                         random.Between(-3, 3)); break;
      case 3: x = Nudged((double(random.Between(-1160, 1023)) + 0.5) * std::log(2.0),
                         random.Between(-2, 2)); break;
      case 4: x = Nudged(1.0, random.Between(-4, 4)) + sign * std::ldexp(random.Uniform(), -20);
              break;
      default: x = sign * double(random.Between(1, 4096)) / 64; break;
    }
    if (x >= low && x <= high) return x;
  }
}

// A step across binades 2^-40 .. 2^3: a power of two, a short significand
// or (two times in three) a full one.
double RandomStep(Random& random) {
  const int exponent = int(random.Between(-40, 3));
  switch (random.Between(0, 5)) {
    case 0: return std::ldexp(1.0, exponent);
    case 1: return std::ldexp(double(random.Between(1, 255)) / 128, exponent);
    default: return std::ldexp(1 + random.Uniform(), exponent);
  }
}

// A tolerance in (0, 1): spread over the binades of Double (denormals too),
// or uniform.
double RandomTolerance(Random& random) {
  for (;;) {
    const double eps = random.Next() & 1
                           ? std::ldexp(1 + random.Uniform(), -int(random.Between(1, 1074)))
                           : random.Uniform();
    if (eps > 0 && eps < 1) return eps;
  }
}

// An extended argument of ExtendedExp, the result finite: anywhere in
// [-11450, 11356] (below -11355 the result is an extended denormal, below
// about -11400 zero), tiny, next to (n + 1/2) ln 2, or the full significand
// of a random value of the denormal-result range.
Real RandomExpArgument(Random& random) {
  Real x;
  switch (random.Between(0, 3)) {
    case 0: x = FromDouble(-11450 + (11356.0 + 11450) * random.Uniform()); break;
    case 1: x = FromDouble((random.Next() & 1 ? -1 : 1) *
                           std::ldexp(1 + random.Uniform(), int(random.Between(-1000, -1))));
            x = Scale(x, random.Between(-15000, 0));
            break;
    case 2: {
      mpfr_t precise;
      mpfr_init2(precise, 128);
      mpfr_const_log2(precise, MPFR_RNDN);
      mpfr_mul_d(precise, precise, double(random.Between(-16400, 16383)) + 0.5, MPFR_RNDN);
      mpfr_set(x.v, precise, MPFR_RNDN);
      mpfr_clear(precise);
      for (long steps = random.Between(-2, 2); steps != 0; steps += steps > 0 ? -1 : 1)
        steps > 0 ? mpfr_nextabove(x.v) : mpfr_nextbelow(x.v);
      break;
    }
    default: x = FromDouble(-11400 + 45 * random.Uniform()); break;
  }
  // A random 64-bit significand below the Double's bits: 11 more of them.
  if (!mpfr_zero_p(x.v) && random.Next() & 1) {
    Real low;
    mpfr_set_ui(low.v, unsigned(random.Next() & 0x7FF), MPFR_RNDN);
    mpfr_mul_2si(low.v, low.v, mpfr_get_exp(x.v) - 64, MPFR_RNDN);
    x = Add(x, mpfr_signbit(x.v) ? Neg(low) : low);
  }
  return x;
}

Row MakeRow(uint64_t seed, Routine routine, long index, const Oracle& oracle) {
  Random random{seed * 0x100000001B3u ^ uint64_t(index) * 0xD1B54A32D192ED03u ^
                uint64_t(routine) << 56};
  Row row{routine, index, Real(), Real(), Real(), ""};
  switch (row.routine) {
    case Central2:
    case Central4:
    case Central8: {
      // The samples reach x +- 4h; at 705 and below none overflows.
      const double h = RandomStep(random);
      row.h = FromDouble(h);
      row.x = FromDouble(RandomX(random, -800, 705 - 4 * h));
      break;
    }
    case Gauss: {
      // Up to 77 samples either side; the terms grow as e^(x + 77h) / h,
      // which must stay within Double.
      const double h = RandomStep(random);
      row.h = FromDouble(h);
      row.x = FromDouble(RandomX(random, -800, 680 - 80 * h + std::log(h)));
      switch (random.Between(0, 2)) {
        case 0: row.eps = WideCutoff(oracle); row.cutoff = "wide"; break;
        case 1: row.eps = TightCutoff(); row.cutoff = "tight"; break;
        default: row.eps = FromDouble(RandomTolerance(random)); row.cutoff = "random"; break;
      }
      break;
    }
    case Exp: row.x = RandomExpArgument(random); break;
    default: row.x = FromDouble(RandomX(random, -800, 709.7)); break;
  }
  return row;
}

std::string Text(const Real& value, bool extended) {
  return (extended ? ExtendedHex(value) : DoubleHex(value)) + " (" + DecimalText(value) + ")";
}

std::string Label(const Row& row) {
  std::string label = RoutineNames[row.routine];
  const bool extended = row.routine == Exp;
  label += "(x = " + Text(row.x, extended);
  if (row.routine <= Gauss) label += ", h = " + Text(row.h, false);
  if (row.routine == Gauss)
    label += ", eps = " + Text(row.eps, false) + ", " + row.cutoff + " cut-off";
  return label + ")";
}

// The probe's requests of a row, one a line.
std::vector<std::string> Requests(const Row& row) {
  switch (row.routine) {
    case Central2: return {"central2 " + DoubleHex(row.x) + " " + DoubleHex(row.h)};
    case Central4: return {"central4 " + DoubleHex(row.x) + " " + DoubleHex(row.h)};
    case Central8: return {"central8 " + DoubleHex(row.x) + " " + DoubleHex(row.h)};
    case Gauss:
      return {"gauss " + DoubleHex(row.x) + " " + DoubleHex(row.h) + " " + DoubleHex(row.eps)};
    case Exp: return {"exp " + ExtendedHex(row.x)};
    default: return {"exp " + ExtendedHex(row.x), "testfn " + DoubleHex(row.x)};
  }
}

// ---------------------------------------------------------------------------
// The probe: a process that answers one request a line.

struct Probe {
  pid_t pid;
  int requests;   // its standard input
  FILE* answers;  // its standard output
};

bool StartProbe(char** command, Probe& probe) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int error = posix_spawnp(&probe.pid, command[0], &actions, nullptr, command, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (error != 0) {
    fprintf(stderr, "cannot run the probe %s: %s\n", command[0], strerror(error));
    return false;
  }
  probe.requests = in[1];
  probe.answers = fdopen(out[0], "r");
  return probe.answers != nullptr;
}

// How the probe ended, after its input is closed.
std::string EndProbe(Probe& probe, int& status) {
  close(probe.requests);
  fclose(probe.answers);
  waitpid(probe.pid, &status, 0);
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    return std::string("the probe was killed by ") + strsignal(number) +
           (number == SIGFPE ? ": a trap under the program's control word" : "");
  }
  return "the probe exited with status " + std::to_string(WEXITSTATUS(status));
}

// The answers to `lines`, each split into its words; false when the probe
// ended before answering them all.
bool Ask(Probe& probe, const std::vector<std::string>& lines,
         std::vector<std::vector<std::string>>& answers) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  text += "flush\n";
  // The probe's answers may come before the last request is written: write
  // from a thread of its own while this one reads, so that neither pipe
  // fills.
  std::thread writer([&] {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(probe.requests, text.data() + done, text.size() - done);
      if (n <= 0 && errno != EINTR) return;
      if (n > 0) done += size_t(n);
    }
  });
  answers.clear();
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while (answers.size() < lines.size() &&
         (length = getline(&line, &capacity, probe.answers)) > 0 && line[length - 1] == '\n') {
    answers.emplace_back();
    // A Windows probe ends its lines in CR LF.
    for (char* word = strtok(line, " \r\n"); word != nullptr; word = strtok(nullptr, " \r\n"))
      answers.back().push_back(word);
  }
  free(line);
  writer.join();
  return answers.size() == lines.size();
}

// ---------------------------------------------------------------------------
// The unit's F2XM1 and FYL2X, as the probe answers them: known answers from
// a cache, each unknown one noted as a request (and 0 in its place, which
// leaves that evaluation of the row unfinished).

std::unordered_map<std::string, Real> UnitResults;
std::vector<std::string> Unanswered;

Real FromUnit(const std::string& request) {
  const auto known = UnitResults.find(request);
  if (known != UnitResults.end()) return known->second;
  Unanswered.push_back(request);
  return Real();
}

Real UnitTwoToXMinus1(const Real& r) { return FromUnit("f2xm1 " + ExtendedHex(r)); }
Real UnitYLog2X(const Real& y, const Real& x) {
  return FromUnit("fyl2x " + ExtendedHex(y) + " " + ExtendedHex(x));
}
const Oracle Unit = {UnitTwoToXMinus1, UnitYLog2X};

// Asks the probe for every unanswered request; false when it ended.
bool AnswerUnanswered(Probe& probe) {
  std::vector<std::string> lines;
  for (const std::string& request : Unanswered)
    if (UnitResults.emplace(request, Real()).second) lines.push_back(request);
  Unanswered.clear();
  std::vector<std::vector<std::string>> answers;
  if (!Ask(probe, lines, answers)) return false;
  for (size_t i = 0; i < lines.size(); ++i)
    if (answers[i].size() != 1 || !ExtendedFromHex(answers[i][0], UnitResults[lines[i]])) {
      fprintf(stderr, "the probe's answer to %s is not a finite extended value\n",
              lines[i].c_str());
      return false;
    }
  return true;
}

// ---------------------------------------------------------------------------
// One row, model and unit step by step.

struct Step {
  std::string name, unit, model;
};

// The model's steps of an estimator beside the probe's answer: (GaussDiff)
// the window, then the calls, the estimate as the recording function gave
// it and with the test function inline.
void EstimatorSteps(const Row& row, const std::vector<std::string>& answer,
                    std::vector<Step>& steps) {
  std::vector<Sample> samples;
  Real estimate;
  size_t at = 1;
  if (row.routine == Gauss) {
    const Window w = GaussWindowOf(Unit, row.h, row.eps);
    estimate = GaussDiff(Unit, row.x, row.h, row.eps, samples);
    steps.push_back({"the window's sigma", answer.at(1), DoubleHex(w.sigma)});
    steps.push_back({"the window's norm", answer.at(2), DoubleHex(w.norm)});
    steps.push_back({"the window's half-count k", answer.at(3), std::to_string(w.halfCount)});
    at = 4;
  } else {
    estimate = CentralDiff(Unit, 2 << (row.routine - Central2), row.x, row.h, samples);
  }
  const std::string recorded = answer.at(at);
  steps.push_back({"the number of calls of the function", answer.at(at + 1),
                   std::to_string(samples.size())});
  for (size_t i = 0; i < samples.size() && at + 2 + i < answer.size(); ++i) {
    const std::string& call = answer[at + 2 + i];
    const std::string n = std::to_string(i);
    steps.push_back({"sample point " + n, call.substr(0, 16), DoubleHex(samples[i].point)});
    steps.push_back({"the function's value at sample point " + n, call.substr(17),
                     DoubleHex(samples[i].value)});
  }
  steps.push_back({"the weighted sum and its scaling (every sample as the model's)", recorded,
                   DoubleHex(estimate)});
  steps.push_back({"the estimate with the test function inline (as the model's through a "
                   "function pointer)", answer.at(0), DoubleHex(estimate)});
}

void ExpSteps(const Row& row, const std::vector<std::vector<std::string>>& answers,
              std::vector<Step>& steps) {
  const ::ExpSteps s = ExtendedExpSteps(Unit, row.x);
  const std::string trace = "x*log2e " + ExtendedHex(s.product) + ", its integral part " +
                            std::to_string(s.integral) + ", fraction " + ExtendedHex(s.fraction) +
                            ", F2XM1 " + ExtendedHex(s.twoToFractionMinus1) + ", +1 " +
                            ExtendedHex(s.plusOne) + ", FSCALE " + ExtendedHex(s.result);
  steps.push_back({"ExtendedExp, with F2XM1 the unit's (model: " + trace + ")",
                   answers.at(0).at(0), ExtendedHex(s.result)});
  if (row.routine == TestFn)
    steps.push_back({"the rounding to Double", answers.at(1).at(0), DoubleHex(D(s.result))});
}

// The row's steps with the cache as it stands; false while the model still
// waits for one of the unit's results.
bool RowSteps(const Row& row, const std::vector<std::vector<std::string>>& answers,
              std::vector<Step>& steps) {
  steps.clear();
  Overflowed = false;
  const size_t unanswered = Unanswered.size();
  try {
    if (row.routine <= Gauss)
      EstimatorSteps(row, answers.at(0), steps);
    else
      ExpSteps(row, answers, steps);
  } catch (const std::out_of_range&) {
    steps.push_back({"the probe's answer", "too short", "a complete answer"});
  }
  const bool complete = Unanswered.size() == unanswered;
  if (Overflowed && complete)
    steps.push_back({"the model's result", "", "beyond the largest finite value"});
  return complete;
}

struct Tally {
  long rows = 0, differing = 0;
};

// Checks one block of rows; false when the probe ended early.
bool CheckBlock(Probe& probe, const std::vector<Row>& rows, uint64_t seed,
                const char* replay, Tally& tally) {
  std::vector<std::string> lines;
  std::vector<size_t> first;
  for (const Row& row : rows) {
    first.push_back(lines.size());
    for (const std::string& request : Requests(row)) lines.push_back(request);
  }
  first.push_back(lines.size());
  std::vector<std::vector<std::string>> answers;
  if (!Ask(probe, lines, answers)) return false;

  std::vector<bool> pending(rows.size(), true);
  std::vector<Step> steps;
  for (bool waiting = true; waiting;) {
    waiting = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!pending[i]) continue;
      const std::vector<std::vector<std::string>> own(answers.begin() + first[i],
                                                      answers.begin() + first[i + 1]);
      if (!RowSteps(rows[i], own, steps)) {
        waiting = true;
        continue;
      }
      pending[i] = false;
      const Row& row = rows[i];
      ++tally.rows;
      const auto differs = std::find_if(steps.begin(), steps.end(),
                                        [](const Step& s) { return s.unit != s.model; });
      if (differs == steps.end()) continue;
      if (tally.differing++ >= FailuresShown) continue;
      printf("FAIL row %ld of seed %llu: %s\n  %s differs\n    unit  %s\n    model %s\n"
             "  replay: %s --seed %llu --row %ld %s PROBE...\n",
             row.index, (unsigned long long)seed, Label(row).c_str(), differs->name.c_str(),
             differs->unit.c_str(), differs->model.c_str(), replay, (unsigned long long)seed,
             row.index, RoutineNames[row.routine]);
    }
    if (waiting && !AnswerUnanswered(probe)) return false;
  }
  UnitResults.clear();
  return true;
}

int Usage() {
  fprintf(stderr, "usage: random_rows [--seed S | --fresh] [--rows N] [--row I] ROUTINE PROBE "
                  "[ARGUMENT...]\nROUTINE:");
  for (const char* name : RoutineNames) fprintf(stderr, " %s", name);
  fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  StartExactArithmetic();
  uint64_t seed = SuiteSeed;
  long rows = -1, only = -1;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    const std::string option = argv[arg];
    if (option == "--fresh") {
      seed = (uint64_t(std::random_device()()) << 32) | std::random_device()();
    } else if (arg + 1 < argc && (option == "--seed" || option == "--rows" || option == "--row")) {
      char* end;
      const unsigned long long value = strtoull(argv[++arg], &end, 10);
      if (*end != '\0') return Usage();
      (option == "--seed" ? (void)(seed = value)
                          : (void)((option == "--rows" ? rows : only) = long(value)));
    } else {
      return Usage();
    }
  }
  if (arg + 1 >= argc) return Usage();
  const Routine routine = Routine(
      std::find_if(RoutineNames, RoutineNames + RoutineCount,
                   [&](const char* name) { return strcmp(name, argv[arg]) == 0; }) -
      RoutineNames);
  if (routine == RoutineCount) return Usage();
  if (rows < 0) rows = SuiteRows[routine];
  ++arg;
  Probe probe;
  if (!StartProbe(argv + arg, probe)) return 2;
  printf("%s, seed %llu, %s\n", RoutineNames[routine], (unsigned long long)seed,
         only >= 0 ? ("row " + std::to_string(only)).c_str()
                   : (std::to_string(rows) + " rows").c_str());
  fflush(stdout);

  Tally tally;
  const long total = only >= 0 ? 1 : rows;
  bool answered = true;
  long first = 0, last = 0;  // the rows of the block asked for last
  for (long start = 0; answered && start < total; start += RowsPerBlock) {
    std::vector<Row> block;
    const long end = std::min(total, start + RowsPerBlock);
    first = only >= 0 ? only : start;
    last = only >= 0 ? only : end - 1;
    for (long i = start; answered && i < end; ++i) {
      // The wide cut-off needs the unit's F2XM1 as the row is made.
      for (;;) {
        Row row = MakeRow(seed, routine, only >= 0 ? only : i, Unit);
        if (Unanswered.empty()) {
          block.push_back(row);
          break;
        }
        if (!(answered = AnswerUnanswered(probe))) break;
      }
    }
    answered = answered && CheckBlock(probe, block, seed, argv[0], tally);
  }
  int status;
  const std::string ended = EndProbe(probe, status);
  printf("%s: %ld of %ld rows differ\n", RoutineNames[routine], tally.differing, tally.rows);
  // A block's rows are asked for together: a trap is in one of them.
  if (!answered)
    printf("the probe ended before answering rows %ld to %ld (each replays alone with --row); ",
           first, last);
  printf("%s\n", ended.c_str());
  return tally.differing == 0 && answered && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0
                                                                                             : 1;
}
