// The command-line side of declared.mjs, for the native tests:
//   node check-replies.mjs --declared       prints the declared reply shapes as one JSON object
//   node check-replies.mjs REPLIES.json     checks {command: reply} against them: every command
//                                           the page invokes must be there, each reply of its
//                                           declared shape, a record's keys in declared order;
//                                           prints every departure and exits 1 on any
import { readFileSync } from "node:fs";
import { declaredReplies, mismatches } from "./declared.mjs";

const declared = declaredReplies();
const argument = process.argv[2];
if (argument === "--declared") {
  console.log(JSON.stringify(Object.fromEntries(declared)));
} else {
  const replies = JSON.parse(readFileSync(argument, "utf8"));
  const faults = [];
  for (const [name, shape] of declared) {
    if (!(name in replies)) faults.push(`${name}: no reply to check`);
    else faults.push(...mismatches(replies[name], shape, name, { keyOrder: true }));
  }
  for (const name of Object.keys(replies))
    if (!declared.has(name)) faults.push(`${name}: the page declares no such command`);
  for (const fault of faults) console.log(fault);
  process.exitCode = faults.length ? 1 : 0;
}
