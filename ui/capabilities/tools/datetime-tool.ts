/** The current date and time in an IANA zone, or in the user's own zone. */
export function datetimeTool(now: Date, timeZone?: string): string {
  // An unknown zone makes the formatter throw a RangeError whose message the model reads.
  const format = new Intl.DateTimeFormat("en-GB", { dateStyle: "full", timeStyle: "long", timeZone });
  return format.format(now);
}
