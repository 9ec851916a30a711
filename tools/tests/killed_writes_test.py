"""Every command that writes the player's files, killed at any moment (the task manager, a
crash): afterwards each file it writes is its old content or its new content, whole; no torn
backup is offered for restore; the emulator never lists a second copy of the save; the same
command run again lands; and what the killed run left beside the files is gone once that next
run is over.

Each command runs in the headless driver on a fresh profile and data folder that hold the
"old" files, and the driver's process group is killed at moments chosen by testing/python/
kills.py: as one of its threads enters a chosen system call, or spread over the run's time.
The leftovers of a killed run are dated an hour back before the next run (as if that run had
ended long ago), and must be gone after it.
"""
import os
import shutil
import sys
import time
import unittest

from kills import Killer, describe, snapshot
from qvdriver import Driver
import writing_commands
from writing_commands import SAVE, Scenario, World, listed_by_emulator

DRIVER = os.path.abspath(sys.argv.pop(1))
Scenario.driver = DRIVER

LONG_AGO = 3600  # seconds


class KilledWrites(writing_commands.EveryWritingCommand):
    prefix = "qv-kill-"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.killer = Killer(DRIVER)
        if not cls.killer.can_trace:
            print("strace cannot trace here: every kill is timed", file=sys.stderr)

    # -- what must hold --

    def listed_backups(self, world):
        with Driver(DRIVER, env=world.env) as d:
            return [b["path"] for b in d.ok("list_save_backups")]

    def torn_backups(self, scenario, world, when):
        if scenario.saves is None:
            return []
        return [f"{when}: a backup offered for restore is torn: {os.path.basename(path)} holds "
                + describe(snapshot(path))
                for path in self.listed_backups(world) if snapshot(path) not in scenario.saves]

    def leftovers(self, scenario, world, allowed):
        """Names in the watched folders that neither the command's files nor backups are."""
        found = {}
        listed = set()
        if scenario.saves is not None:
            listed = {os.path.basename(p) for p in self.listed_backups(world)}
        for folder in scenario.watched(world):
            if not os.path.isdir(folder):
                continue
            rel = os.path.relpath(folder, world.root)
            keep = listed if folder == world.backups else allowed.get(rel, set())
            extra = sorted(set(os.listdir(folder)) - keep)
            if extra:
                found[folder] = extra
        return found

    def check(self, scenario):
        problems = []
        reference = World(self.tmp)
        scenario.prepare(reference)
        units = scenario.units(reference)
        old = {label: snapshot(path) for label, path in units.items()}
        reply, seconds = self.killer.run_whole(scenario, reference)
        self.assertTrue(scenario.landed(reply), reply)
        new = {label: snapshot(path) for label, path in units.items()}
        self.assertTrue(any(old[label] != new[label] for label in units), "nothing was written")
        allowed = {os.path.relpath(folder, reference.root): set(os.listdir(folder))
                   for folder in scenario.watched(reference) if os.path.isdir(folder)}
        shutil.rmtree(reference.root, True)

        moments = self.killer.moments(scenario, lambda: World(self.tmp), seconds)
        cut = 0
        for moment in moments:
            world = World(self.tmp)
            scenario.prepare(world)
            when = f"{scenario.name} killed {moment}"
            cut += self.killer.run_killed(scenario, world, moment)

            finished = True
            for label, path in scenario.units(world).items():
                now = snapshot(path)
                finished = finished and now == new[label]
                if now != old[label] and now != new[label]:
                    problems.append(f"{when}: {label} is neither old nor new: {describe(now)} "
                                    f"(old: {describe(old[label])}; new: {describe(new[label])})")
            problems += self.torn_backups(scenario, world, when)
            if scenario.saves is not None and listed_by_emulator(world) != [SAVE]:
                problems.append(f"{when}: the emulator lists {listed_by_emulator(world)} "
                                "in SAVEDATA")

            # As if the killed run had ended long ago; then the same command again.
            long_ago = time.time() - LONG_AGO
            for folder, names in self.leftovers(scenario, world, allowed).items():
                for name in names:
                    os.utime(os.path.join(folder, name), (long_ago, long_ago),
                             follow_symlinks=False)
            again, _ = self.killer.run_whole(scenario, world)
            if finished and scenario.refuses_repeat(again, world):
                pass
            elif not scenario.landed(again):
                problems.append(f"{when}; the next run did not land: {again}")
            else:
                for label, path in scenario.units(world).items():
                    if snapshot(path) != new[label]:
                        problems.append(f"{when}; after the next run, {label} is "
                                        f"{describe(snapshot(path))}")
            problems += self.torn_backups(scenario, world, f"{when}; after the next run")
            for folder, names in self.leftovers(scenario, world, allowed).items():
                problems.append(f"{when}; still beside the files after the next run, in "
                                f"{os.path.relpath(folder, world.root)}: {', '.join(names)}")
            shutil.rmtree(world.root, True)

        # Kills that all came after the reply would test nothing.
        self.assertGreaterEqual(cut, len(moments) // 2,
                                f"only {cut} of {len(moments)} runs were killed before replying")
        if problems:
            self.fail(f"{len(problems)} problems in {len(moments)} kills:\n" + "\n".join(problems))


if __name__ == "__main__":
    unittest.main()
