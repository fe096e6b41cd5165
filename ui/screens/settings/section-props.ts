import type { Records, RecordsStore } from "../common";

/** What every section is given: the shared records store and its snapshot for this render. */
export interface SectionProps {
  store: RecordsStore;
  records: Records;
}
