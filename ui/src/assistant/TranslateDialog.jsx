// "Translate syntax": the prompt rewritten from one provider's conventions to another's.
import { Button } from 'primereact/button';
import { useCallback, useState } from 'react';
import { readTranslation } from './invokeAssistant.js';
import {
  AssistantDialog,
  BusySpinner,
  CreditsLine,
  ErrorBox,
  ResultText,
  assistantStyles as styles,
  isBlankText,
  useAssistantCall,
  useAssistantInputs,
} from './AssistantFrame.jsx';
import StudioDropdown from '../shared/StudioDropdown.jsx';

export const TRANSLATE_PROVIDERS = [
  { value: 'anthropic', label: 'Anthropic (Claude)' },
  { value: 'openai', label: 'OpenAI (GPT)' },
  { value: 'google', label: 'Google (Gemini)' },
  { value: 'mistral', label: 'Mistral' },
  { value: 'cohere', label: 'Cohere' },
  { value: 'xai', label: 'xAI (Grok)' },
  { value: 'deepseek', label: 'DeepSeek' },
  { value: 'meta', label: 'Meta (Llama)' },
];

export default function TranslateDialog({ visible, onClose, onSignInNeeded }) {
  const { prompt, apply } = useAssistantInputs();
  const [from, setFrom] = useState('anthropic');
  const [to, setTo] = useState('openai');
  const [translation, setTranslation] = useState(null);
  const call = useAssistantCall('translate-syntax', onSignInNeeded);

  const { reset } = call;
  const close = useCallback(() => {
    reset();
    setTranslation(null);
    onClose();
  }, [reset, onClose]);

  const translate = () => {
    setTranslation(null);
    call.run({
      operation: 'translate-syntax',
      body: { currentPrompt: prompt, fromProvider: from, toProvider: to },
      onSuccess: (outcome) => {
        const text = readTranslation(outcome.result, to);
        if (!text) return 'Quill Assistant did not return a translated prompt.';
        setTranslation(text);
        return null;
      },
      fallback: 'Translation failed.',
      close,
    });
  };

  const showing = typeof translation === 'string' && translation !== '';
  return (
    <AssistantDialog visible={visible} onClose={close} title="Translate syntax" width="52rem">
      <div className={styles.twoColumns}>
        <div className={styles.field}>
          <label htmlFor="qa-translate-from">From provider</label>
          <StudioDropdown
            inputId="qa-translate-from"
            autoFocus
            className={styles.input}
            value={from}
            options={TRANSLATE_PROVIDERS}
            onChange={(e) => setFrom(e.value)}
          />
        </div>
        <div className={styles.field}>
          <label htmlFor="qa-translate-to">To provider</label>
          <StudioDropdown
            inputId="qa-translate-to"
            className={styles.input}
            value={to}
            options={TRANSLATE_PROVIDERS}
            onChange={(e) => setTo(e.value)}
          />
        </div>
      </div>
      <ErrorBox error={call.error} />
      {showing && (
        <div className={styles.field}>
          <label htmlFor="qa-translate-result">Translated prompt</label>
          <ResultText id="qa-translate-result" rows={12} value={translation} onChange={setTranslation} />
          <CreditsLine figure={call.credits} />
        </div>
      )}
      <div className={styles.buttons}>
        <Button label="Cancel" outlined disabled={call.busy} onClick={close} />
        {showing ? (
          <>
            <Button label="Discard" icon="pi pi-times" outlined severity="secondary" onClick={() => setTranslation(null)} />
            <Button
              label="Apply to editor"
              icon="pi pi-check"
              onClick={() => {
                apply(translation);
                close();
              }}
            />
          </>
        ) : (
          <Button
            label={call.busy ? 'Translating…' : '✨ Translate'}
            icon={call.busy ? undefined : 'pi pi-sparkles'}
            disabled={call.busy || isBlankText(prompt) || from === to}
            onClick={translate}
          />
        )}
      </div>
      <BusySpinner busy={call.busy} />
    </AssistantDialog>
  );
}
