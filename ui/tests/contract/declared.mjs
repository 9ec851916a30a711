// The page's side of the contract with the native side, read from its own declarations: for each
// command that ui/src/shell/commands.ts invokes, the shape of the reply it declares (the type
// argument of its `invoke<...>("name")`, resolved by the TypeScript compiler through
// ui/src/shell/types.ts and settingsRecord.js), and a check of a JSON value against a shape.
// The real replies (tools' headless driver, replies_test.py) and the page tests' fake native side
// (tests/unit/contract.test.ts) are both held to these shapes.
//
// A shape is plain JSON: { types: ["null" | "string" | "number" | "boolean" | "array" |
// "object" | "any", ...], literals?: [allowed strings or flags], items?: shape of an array's
// elements, keys?: [[key, shape], ...] of an object in declaration order }.
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const commandsFile = path.join(uiDir, "src/shell/commands.ts");

/**
 * Command name -> the shape of its declared reply, in the order commands.ts invokes them.
 * @returns {Map<string, object>}
 */
export function declaredReplies(file = commandsFile) {
  const program = ts.createProgram([file], {
    strict: true,
    allowJs: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    skipLibCheck: true,
  });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file);
  if (!source) throw new Error(`cannot read ${file}`);
  const replies = new Map();
  const visit = (node) => {
    if (
      ts.isCallExpression(node) &&
      ts.isIdentifier(node.expression) &&
      node.expression.text === "invoke" &&
      node.typeArguments?.length === 1 &&
      node.arguments.length > 0 &&
      ts.isStringLiteral(node.arguments[0])
    ) {
      const type = checker.getTypeFromTypeNode(node.typeArguments[0]);
      replies.set(node.arguments[0].text, shapeOf(checker, type, node));
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return replies;
}

function shapeOf(checker, type, at) {
  const shape = { types: [] };
  const add = (kind) => {
    if (!shape.types.includes(kind)) shape.types.push(kind);
  };
  const parts = type.isUnion() ? type.types : [type];
  for (const part of parts) {
    const flags = part.flags;
    if (flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) add("any");
    else if (flags & ts.TypeFlags.Null) add("null");
    else if (flags & ts.TypeFlags.StringLiteral) {
      add("string");
      (shape.literals ??= []).push(part.value);
    } else if (flags & ts.TypeFlags.String) add("string");
    else if (flags & ts.TypeFlags.BooleanLiteral) {
      add("boolean");
      (shape.literals ??= []).push(part === checker.getTrueType());
    } else if (flags & ts.TypeFlags.Boolean) add("boolean");
    else if (flags & (ts.TypeFlags.Number | ts.TypeFlags.NumberLiteral)) add("number");
    else if (checker.isArrayType(part)) {
      add("array");
      shape.items = shapeOf(checker, checker.getTypeArguments(part)[0], at);
    } else if (flags & ts.TypeFlags.Object) {
      add("object");
      shape.keys = checker.getPropertiesOfType(part).map((property) => {
        if (property.flags & ts.SymbolFlags.Optional)
          throw new Error(`${property.name}: a reply's keys are always present, not optional`);
        return [
          property.name,
          shapeOf(checker, checker.getTypeOfSymbolAtLocation(property, at), at),
        ];
      });
    } else throw new Error(`no JSON shape for the type ${checker.typeToString(part)}`);
  }
  // A union of true and false is a flag, whatever its literals.
  if (shape.literals && shape.types.includes("boolean") && shape.literals.length === 2)
    shape.literals = shape.literals.filter((l) => typeof l !== "boolean");
  if (shape.literals?.length === 0) delete shape.literals;
  return shape;
}

function kindOf(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  return typeof value;
}

/**
 * Where `value` departs from `shape`, one text each, naming the place below `where`.
 * @param {unknown} value
 * @param {any} shape
 * @param {string} [where]
 * @param {{ keyOrder?: boolean }} [options] keyOrder: an object's keys must also come in the
 *   declared order (the native side writes them so; the tests' fakes need not).
 * @returns {string[]}
 */
export function mismatches(value, shape, where = "", options = {}) {
  const at = where || "the value";
  if (shape.types.includes("any")) return [];
  const kind = kindOf(value);
  if (!shape.types.includes(kind))
    return [
      `${at}: ${kind} ${JSON.stringify(value)?.slice(0, 80)}, declared ${shape.types.join(" | ")}`,
    ];
  if (
    shape.literals &&
    (kind === "string" || kind === "boolean") &&
    !shape.literals.includes(value)
  )
    return [`${at}: ${JSON.stringify(value)}, declared one of ${JSON.stringify(shape.literals)}`];
  if (kind === "array")
    return value.flatMap((item, i) => mismatches(item, shape.items, `${where}[${i}]`, options));
  if (kind !== "object") return [];
  const declared = shape.keys.map(([key]) => key);
  const found = Object.keys(value);
  const out = [];
  for (const key of found.filter((k) => !declared.includes(k)))
    out.push(`${where}.${key}: not declared`);
  for (const key of declared.filter((k) => !found.includes(k)))
    out.push(`${where}.${key}: declared, missing`);
  if (out.length === 0 && options.keyOrder && found.join() !== declared.join())
    out.push(`${at}: keys in the order ${found.join(", ")}, declared ${declared.join(", ")}`);
  for (const [key, keyShape] of shape.keys)
    if (key in value) out.push(...mismatches(value[key], keyShape, `${where}.${key}`, options));
  return out;
}
