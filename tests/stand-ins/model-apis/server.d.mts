export interface RecordedRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: any;
  raw: string;
}

export interface OpenAiToolCall {
  id?: string;
  index?: number;
  name: string | string[];
  arguments?: string | string[];
}

export interface OpenAiReply {
  text?: string[];
  toolCalls?: OpenAiToolCall[];
  finishReason?: string;
  cutAfter?: number;
  status?: number;
  error?: string;
}

export interface AnthropicReply {
  text?: string[];
  errorEvent?: string;
  cutAfter?: number;
  status?: number;
  error?: string;
}

export interface ModelApis {
  url: string;
  requests: RecordedRequest[];
  posts(): RecordedRequest[];
  scriptOpenAi(...replies: OpenAiReply[]): void;
  scriptAnthropic(...replies: AnthropicReply[]): void;
  reset(): void;
  close(): Promise<void>;
}

export function startModelApis(options?: {
  port?: number;
  host?: string;
  openai?: OpenAiReply[];
  anthropic?: AnthropicReply[];
  requireAuth?: boolean;
}): Promise<ModelApis>;
