// The fixed patterns that sort a prompt into a class. They are kept verbatim as raw strings so
// that every backslash reads exactly as written; BT stands for the grave accent used to quote SQL
// names, which a template literal cannot hold directly.
const BT = "`";

const caseless = (source: string): RegExp => new RegExp(source, "i");

export const SENSITIVE_PATTERNS: readonly RegExp[] = [
  String.raw`\b(password|passphrase|api[_ -]?key|access token|bearer token|client secret|private key|ssh key|seed phrase|recovery phrase|mnemonic|two[- ]factor|one[- ]time (code|password)|otp code|2fa)\b`,
  String.raw`\bsecrets?\b(?!\s+(to|of|behind|sauce|ingredient|weapon|santa))`,
  String.raw`\b(ssn|social security|passport|driver'?s licen[cs]e|national insurance|ni number|nino|nhs number|medicare number|tax file number|national id)\b`,
  String.raw`\b(iban|swift code|sort code|routing number|account number|bank account|bank details|bank statement|card number|credit card|debit card|cvv|cvc|pin number)\b`,
  String.raw`\b(medical|diagnos(is|ed)|prescription|blood test|therapy notes|health record|mental health)\b`,
  String.raw`\b(salary|payslip|pay stub|compensation package|p60|w-?2)\b`,
  String.raw`\b(date of birth|dob|maiden name)\b`,
  String.raw`\bd\.o\.b\.?`,
  String.raw`\b(home|postal|billing|shipping|my) address\b`,
  String.raw`\b(confidential|between us|between you and me|off the record|under nda|not for distribution)\b`,
  String.raw`\b(don'?t|do not|never) (share|repeat|forward|tell anyone|post)\b`,
  String.raw`\bkeep this (private|between|to yourself|secret)\b`,
].map(caseless);

export const CODE_SHAPE_PATTERNS: readonly RegExp[] = [
  new RegExp(BT + BT + BT),
  new RegExp(String.raw`\b(function|def|fn|func)\s+[A-Za-z_$][\w$]*\s*\(`),
  new RegExp(String.raw`\bclass\s+[A-Za-z_$][\w$]*\s*[:({<]`),
  new RegExp(String.raw`^\s*import\s+[^\n]{0,80}\bfrom\s+['"]`, "m"),
  new RegExp(String.raw`^\s*from\s+[\w.]+\s+import\s+\w`, "m"),
  new RegExp(String.raw`^\s*export\s+(default|const|function|class|\{)`, "m"),
  new RegExp(String.raw`\b(import|require)\s*\(\s*['"]`),
  new RegExp(String.raw`#include\s*[<"]`),
  new RegExp(String.raw`=>\s*[{(]`),
  new RegExp(String.raw`\b(const|let|var)\s+[A-Za-z_$][\w$]*\s*=`),
  caseless(
    String.raw`\bselect\s+[\w*,.\s()${BT}"']{1,100}\bfrom\s+[\w."${BT}]+\s*(where|join|group by|order by|limit|;|$)`,
  ),
  caseless(String.raw`\binsert\s+into\s+[\w."${BT}]+\s*[(\s]`),
  caseless(String.raw`\bdelete\s+from\s+[\w."${BT}]+\s*(where|;|$)`),
  caseless(String.raw`\bupdate\s+[\w."${BT}]+\s+set\s+[\w."${BT}]+\s*=`),
  caseless(String.raw`\bcreate\s+(table|index|view)\b`),
  caseless(String.raw`\b(inner|left|right|outer|cross)\s+join\b`),
  caseless(String.raw`\btraceback \(most recent call last\)`),
  caseless(
    String.raw`\b(typeerror|syntaxerror|referenceerror|nullpointerexception|segmentation fault|segfault|panicked at|unhandled exception|stack ?trace|exit code \d)\b`,
  ),
  new RegExp(String.raw`\b[\w-]+\.(ts|tsx|js|jsx|py|rs|go|rb|java|kt|swift|cpp|cs|sql|sh|toml|ya?ml)\b`),
  caseless(String.raw`\b(npm|pnpm|yarn|pip|cargo|apt|docker|kubectl)\s+(install|add|run|build|test|get|compose)\b`),
  caseless(String.raw`\bgit\s+(clone|commit|rebase|merge|push|pull|checkout|status|diff|stash|bisect)\b`),
  new RegExp(String.raw`\bconsole\.log\b|\bprintf?\s*\(`),
  caseless(
    String.raw`\b(merge conflict|pull request|stack trace|null pointer|race condition|memory leak|type error)\b`,
  ),
  caseless(String.raw`\b(regexp?|regular expression)\b`),
];

export const API_PATTERN = caseless(
  String.raw`\b(rest|restful|graphql|http|json|grpc|webhook|openapi)[- ]?api\b|\bapi\s+(endpoint|call|request|response|client|token|route|schema|spec|version|wrapper|integration|docs?|reference)\b|\bendpoints?\b`,
);

export const ACTION_VERB_PATTERN = caseless(
  String.raw`\b(write|refactor|debug|fix|implement|optimi[sz]e|profile|compile|deploy|lint|patch|port|migrate|parse|seriali[sz]e|instrument|stub|mock|unit[- ]test|review|benchmark)\b`,
);

export const CODE_NOUN_PATTERN = caseless(
  String.raw`\b(code|codebase|snippet|function|method|variable|script|module|component|repo|repository|compiler|linter|stack trace|bug|regex|query|schema|migration|sdk|cli|dockerfile|kubernetes|typescript|javascript|python|rust|golang|c\+\+|sql|css|html|algorithm|data structure|test suite)\b`,
);

export const REASONING_PATTERN = caseless(
  String.raw`\b(prove|proof|derive|step[- ]by[- ]step|work through|calculate|optimi[sz]e|trade[- ]?offs?|pros and cons|first principles|root cause|counterexample|logic puzzle|which is better|justify|deduce|estimate how (many|much)|compare .{0,60}\b(vs\.?|versus|against)\b|why does|explain why)\b`,
);

export const EDIT_REQUEST_PATTERN = caseless(
  String.raw`^(rewrite|rephrase|reword|shorten|condense|tighten|summari[sz]e|tl;?dr|translate|proofread|spell[- ]?check|fix (the )?(grammar|typos?|spelling)|correct the (grammar|spelling)|make this|tidy (this )?up|clean up|bullet[- ]point|title[- ]case|capitali[sz]e)\b`,
);

export const LEAD_IN_PATTERN = caseless(
  String.raw`^(hi|hey|hello|ok|okay|please|pls|kindly|tolva|could you|can you|would you|will you|i'?d like you to|i want you to|help me)\b[\s,:;.!-]*`,
);
