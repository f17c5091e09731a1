#include "cli/main_sequence.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "actions/actions.h"
#include "lookup/lookup.h"
#include "report/report.h"
#include "report/results_file.h"

namespace cli {
namespace {

// The `className` rule: "/c:" followed by the class; "/c" without the colon
// is ignored altogether.
void applyClassOption(const std::string& parameterText, SearchRequest& request) {
  if (parameterText.size() >= 3 && parameterText[2] == ':') {
    request.className = parameterText.substr(3);
  }
}

void applyParameter(const std::string& parameterText, SearchRequest& request) {
  // Only the first two bytes decide the rule, and upper-casing turns no other
  // byte into "/" or "-": a parameter that begins otherwise needs no platform
  // call, and a long one is not copied.
  char option = '\0';
  if (optionLetter(parameterText) != '\0') {
    option = optionLetter(lookup::upperCase(parameterText.substr(0, 2)));
  }
  switch (option) {
    case 'C': applyClassOption(parameterText, request); break;
    case 'F': request.flash = true; break;
    case 'M': request.center = true; break;
    case 'N': request.noFile = true; break;
    case 'Q': request.quiet = true; break;
    case 'S': request.switchTo = true; break;
    default:
      if (request.name.empty()) request.name = parameterText;
      break;
  }
}

// The actions share one record of the target's thread: a call it leaves
// unanswered ends every later action on it, and all of them keep to one
// deadline. The foreground is confirmed last, when a call of /m may have
// shown the target answering after /s already.
actions::TargetWait applyActions(const SearchRequest& request, Handle target) {
  actions::TargetWait wait = actions::startWait();
  if (request.flash) actions::flashTarget(target, wait);
  if (request.switchTo) actions::bringToFront(target, wait);
  if (request.center) actions::centerOnScreen(target, wait);
  actions::confirmForeground(target, wait);
  return wait;
}

// What the reports show and record: the request's texts and the search's
// outcome, each taken by its name.
report::Results resultsOf(const SearchRequest& request, const SearchResult& result) {
  report::Results results;
  results.className = request.className;
  results.name = request.name;
  results.handle = result.handle;
  results.stage = result.stage;
  results.caption = result.caption;
  return results;
}

}  // namespace

bool isHelpRequest(const ParameterText& parameters) {
  const std::string text = lookup::upperCase(parameter(parameters, 0));
  constexpr const char* helpSwitches[] = {"/?", "/H", "-?", "-H"};
  return std::any_of(
      std::begin(helpSwitches), std::end(helpSwitches),
      [&text](const char* helpSwitch) { return text.find(helpSwitch) != std::string::npos; });
}

char optionLetter(const std::string& text) {
  if (text.size() < 2 || (text[0] != '/' && text[0] != '-')) return '\0';
  return text[1];
}

SearchRequest readRequest(const ParameterText& parameters) {
  SearchRequest request;
  for (const std::string& parameterText : parameters.parameters) {
    applyParameter(parameterText, request);
  }
  return request;
}

SearchResult searchWindow(const SearchRequest& request) {
  SearchResult result;
  result.handle = lookup::exactLookup(request.className, request.name);
  if (result.handle == 0) {
    if (std::optional<lookup::Match> match = lookup::prefixScan(request.name)) {
      result.handle = match->handle;
      result.caption = std::move(match->caption);
    }
    result.stage = lookup::Stage::prefixScan;
  }
  return result;
}

std::uint32_t runMain(const ParameterText& parameters) {
  if (parameter(parameters, 0).empty() || isHelpRequest(parameters)) {
    report::showHelp();
    return 0;
  }
  SearchRequest request = readRequest(parameters);
  SearchResult result = searchWindow(request);
  actions::TargetWait wait;
  if (result.handle != 0) wait = applyActions(request, result.handle);
  const report::Results results = resultsOf(request, result);
  if (!request.quiet) {
    report::showResults(results);
    // The box, once closed, hands the foreground on to a window of the
    // platform's choice, which may be the target that stopped answering.
    actions::keepForegroundBack(result.handle, wait);
  }
  if (!request.noFile) report::writeResultsFile(results);
  return result.handle;
}

}  // namespace cli
