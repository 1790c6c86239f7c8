// rebuild: the index made anew from the archive, as the window's rewrite button does.
#include <string>

#include "i18n/messages.h"
#include "tool/commands.h"
#include "tool/session.h"

namespace zhuvi::tool {

// Phrases and records each choose their own plural before they are joined, as their counts differ.
std::string DescribeRebuild(const RebuildCount& done) {
  return Tr("{phrases}, {records}",
            {{"phrases", TrN("{n} phrase indexed", "{n} phrases indexed", done.phrases)},
             {"records", TrN("{n} record", "{n} records", done.records)}});
}

RebuildCount RebuildWithProgress(Session& session) {
  RebuildCount done;
  // The rewrite must come first: IndexRecords opens fc.pas afterwards, under a lock of its own,
  // and so counts the records of the new index.
  done.phrases = session.Rewrite().phrases;
  done.records = session.IndexRecords();
  return done;
}

std::string RebuildHelp() {
  return Tr(R"(Usage: zhuvi-tool rebuild

Makes the index fc.pas anew from the whole archive, as the window's REWRITE
button does. A progress bar is drawn when standard error is a terminal.
)");
}

int RebuildCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  // Creates whichever file is missing, so that the rewrite finds both an index and an archive to
  // open.
  session.StartUp();
  const RebuildCount done = RebuildWithProgress(session);
  c.Say(Tr("rebuilt fc.pas from arx.pas: {count}", {{"count", DescribeRebuild(done)}}));
  return kExitOk;
}

}  // namespace zhuvi::tool
