/*
 * Fills the job editor's step copies from server steps and keeps their ids and go-to-step
 * references consistent while steps are inserted, deleted or moved. Every change is made in the
 * caller's list and recorded in Status, and deleted copies stay in the list but are passed over.
 * References count only while the matching action is 4. For a deletion, mark the step deleted and
 * clear the references to it before renumbering.
 */
#include "JobCopies.h"

namespace agent {

// The reason becomes the copy's Status, so the caller decides whether the step counts as loaded or
// new.
void cJobStep::SetStep(qint32 reason, const SQLDMO::JobStep &s) {
  Status = reason;
  Name = s.Name();
  CmdExecSuccessCode = s.CmdExecSuccessCode();
  Command = s.Command();
  DatabaseName = s.DatabaseName();
  DatabaseUserName = s.DatabaseUserName();
  Flags = s.Flags();
  OnFailAction = s.OnFailAction();
  OnFailStep = s.OnFailStep();
  OnSuccessAction = s.OnSuccessAction();
  OnSuccessStep = s.OnSuccessStep();
  OutputFileName = s.OutputFileName();
  RetryAttempts = s.RetryAttempts();
  RetryInterval = s.RetryInterval();
  Server = s.Server();
  StepID = s.StepID();
  SubSystem = s.SubSystem();
  LastRunOutcome = s.LastRunOutcome();
  LastRunDate = s.LastRunDate();
  LastRunDuration = s.LastRunDuration();
  LastRunRetries = s.LastRunRetries();
  LastRunTime = s.LastRunTime();
}

// Name, StepID, Status, CmdExecSuccessCode and the last-run fields are kept. The actions go back
// to quit with success (1) and quit with failure (2).
void cJobStep::ResetFields() {
  Command.clear();
  DatabaseName.clear();
  DatabaseUserName.clear();
  OutputFileName.clear();
  Server.clear();
  SubSystem.clear();
  Flags = 0;
  OnFailAction = 2;
  OnFailStep = 0;
  OnSuccessAction = 1;
  OnSuccessStep = 0;
  RetryAttempts = 0;
  RetryInterval = 1;
}

namespace steps {

namespace {
// Only a loaded step becomes changed; a new one stays new and a deleted one stays deleted.
void touch(cJobStep &s) {
  if (s.Status == 0)
    s.Status = 2;
}
} // namespace

// The pointers lead into the caller's list, so they must not be used after items are added to or
// removed from it.
QList<cJobStep *> Active(QList<cJobStep> &copies) {
  QList<cJobStep *> out;
  for (cJobStep &s : copies)
    if (s.Status != 3)
      out << &s;
  return out;
}

// Deleted steps do not hold their id: with 1, 2 and a deleted 3 the next id is 3. An empty list
// gives 1.
qint32 NextStepId(const QList<cJobStep> &copies) {
  qint32 high = 0;
  for (const cJobStep &s : copies)
    if (s.Status != 3)
      high = qMax(high, s.StepID);
  return high + 1;
}

// Inserting at 2 turns ids 1, 2, 3 into 1, 3, 4, and a go-to 3 becomes 4; the new step must join
// the list afterwards or it would move too. Deleting 2 turns id 3 into 2. An unmarked step 2 would
// become 1 and collide with the first.
void RenumberSteps(QList<cJobStep> &copies, qint32 stepId, bool insert) {
  const int delta = insert ? 1 : -1;
  for (cJobStep *s : Active(copies)) {
    bool changed = false;
    if (s->StepID >= stepId) {
      s->StepID += delta;
      changed = true;
    }
    if (s->OnFailAction == 4 && s->OnFailStep >= stepId) {
      s->OnFailStep += delta;
      changed = true;
    }
    if (s->OnSuccessAction == 4 && s->OnSuccessStep >= stepId) {
      s->OnSuccessStep += delta;
      changed = true;
    }
    if (changed)
      touch(*s);
  }
}

void ClearStepReferences(QList<cJobStep> &copies, qint32 stepId) {
  for (cJobStep *s : Active(copies)) {
    bool changed = false;
    if (s->OnFailAction == 4 && s->OnFailStep == stepId) {
      s->OnFailAction = 2;
      s->OnFailStep = 0;
      changed = true;
    }
    if (s->OnSuccessAction == 4 && s->OnSuccessStep == stepId) {
      s->OnSuccessAction = 3;
      s->OnSuccessStep = 0;
      changed = true;
    }
    if (changed)
      touch(*s);
  }
}

// position is an index into the list, while the neighbour is found by StepID, so deleted copies
// lying between the two do not matter. Moving the first step up or the last one down finds no
// neighbour and changes nothing.
void MoveStep(QList<cJobStep> &copies, int position, bool up) {
  if (position < 0 || position >= copies.size())
    return;
  const qint32 s = copies[position].StepID, d = up ? -1 : 1, other = s + d;
  int neighbour = -1;
  for (int i = 0; i < copies.size(); ++i)
    if (copies[i].Status != 3 && copies[i].StepID == other)
      neighbour = i;
  if (neighbour < 0)
    return;
  for (cJobStep *c : Active(copies)) {
    bool changed = false;
    auto swapRef = [&](qint32 action, qint32 &target) {
      if (action != 4)
        return;
      // Swapping 2 and 3 sends a go-to 2 to 3 and a go-to 3 to 2. The else keeps a target that was
      // just changed from being changed back.
      if (target == s) {
        target = other;
        changed = true;
      } else if (target == other) {
        target = s;
        changed = true;
      }
    };
    swapRef(c->OnFailAction, c->OnFailStep);
    swapRef(c->OnSuccessAction, c->OnSuccessStep);
    if (changed)
      touch(*c);
  }
  copies[neighbour].StepID = s;
  copies[position].StepID = other;
  touch(copies[neighbour]);
  touch(copies[position]);
  // The items trade places last, because the lines above still use the old indexes; the list order
  // then follows the new ids.
  copies.swapItemsAt(position, neighbour);
}

// Walks back from the end of the list to the first copy not deleted and stops there. Actions 1 and
// 2 already end the job and are kept; a success action of 3 becomes 1, a failure action of 4
// becomes 2 with its target cleared.
void FinishLastStep(QList<cJobStep> &copies) {
  for (int i = copies.size() - 1; i >= 0; --i) {
    cJobStep &s = copies[i];
    if (s.Status == 3)
      continue;
    bool changed = false;
    if (s.OnFailAction != 1 && s.OnFailAction != 2) {
      s.OnFailAction = 2;
      s.OnFailStep = 0;
      changed = true;
    }
    if (s.OnSuccessAction != 1 && s.OnSuccessAction != 2) {
      s.OnSuccessAction = 1;
      s.OnSuccessStep = 0;
      changed = true;
    }
    if (changed)
      touch(s);
    return;
  }
}

} // namespace steps

} // namespace agent
