export interface SystemPromptOptions {
  toolsAvailable: boolean;
  remoteExecution: boolean;
}

/** Where and when the prompt is built; taken from the web view unless given. */
export interface PromptSetting {
  now: Date;
  locale: string;
  timeZone: string;
}

const FALLBACK_LOCALE = "en-GB";

/**
 * The web view's language when it is a locale the date formatter accepts. Under LANG=C the view
 * reports "C", which is no language tag and would make every prompt fail.
 */
export function usableLocale(language: string | undefined): string {
  if (!language) return FALLBACK_LOCALE;
  try {
    Intl.getCanonicalLocales(language);
    return language;
  } catch (error) {
    if (error instanceof RangeError) return FALLBACK_LOCALE;
    throw error;
  }
}

export function currentPromptSetting(now: Date = new Date()): PromptSetting {
  return {
    now,
    locale: usableLocale(typeof navigator === "undefined" ? undefined : navigator.language),
    timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC",
  };
}

const REMOTE_NOTE =
  "This request is routed per the user's policy and may be processed on a Tolva network peer or an account the user connected.";
const LOCAL_NOTE = "The user's words never leave their device for this conversation.";

/** The base system prompt of a turn. */
export function buildSystemPrompt(
  options: SystemPromptOptions,
  setting: PromptSetting = currentPromptSetting(),
): string {
  const { now, locale, timeZone } = setting;
  const date = new Intl.DateTimeFormat(locale, {
    weekday: "long",
    day: "numeric",
    month: "long",
    year: "numeric",
    timeZone,
  }).format(now);
  const time = new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit", timeZone }).format(now);
  const lines = [
    `You are Tolva, a helpful, concise AI assistant running locally on the user's Mac. ${
      options.remoteExecution ? REMOTE_NOTE : LOCAL_NOTE
    }`,
    "",
    `Current date: ${date}`,
    `Current time: ${time} (${timeZone})`,
    `User locale: ${locale}`,
    "",
    "Answer directly and clearly. Use markdown when it helps (lists, bold, code blocks). If you are not confident about a fact - especially recent events - say so plainly rather than guessing.",
  ];
  if (options.toolsAvailable) {
    lines.push(
      "You have tools available. Use them whenever they make your answer more accurate (e.g. use the calculator for any non-trivial arithmetic instead of computing in your head).",
    );
  }
  return lines.join("\n");
}
