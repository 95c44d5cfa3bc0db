import { Button } from 'primereact/button';
import { InputText } from 'primereact/inputtext';
import { MAX_RULES, addRuleChange, composeRule, removeRuleChange, ruleName, ruleTypeOptions } from './evaluate.js';
import styles from './Evaluation.module.css';
import { useEnterPresses } from '../shared/formDialog.js';
import { useToast } from '../shared/toast.jsx';
import StudioDropdown from '../shared/StudioDropdown.jsx';

// The evaluator section of the "Model params" tab. Rules live under `evaluators` in the parameters text.
export default function EvaluatorSection({ rules, composer, onComposerChange, editModelParameters }) {
  const toast = useToast();
  const lengthType = composer.type === 'minLength' || composer.type === 'maxLength';

  const add = () => {
    const built = composeRule(composer, rules.length);
    if (!built.rule) {
      toast.show(built.severity, 'Evaluators', built.detail);
      return;
    }
    editModelParameters(addRuleChange(built.rule));
    onComposerChange({ name: '', value: '' });
  };
  const full = rules.length >= MAX_RULES;
  // Enter in the value field presses "Add", refused as the disabled button is.
  const onValueEnter = useEnterPresses(add, full);

  return (
    <div className={styles.section}>
      <span className={styles.hint}>Evaluators (max 6)</span>
      <div className={styles.composer}>
        <InputText
          placeholder="Evaluator name"
          aria-label="Evaluator name"
          value={composer.name}
          onChange={(e) => onComposerChange({ name: e.target.value })}
        />
        <StudioDropdown
          value={composer.type}
          options={ruleTypeOptions}
          optionLabel="label"
          optionValue="value"
          aria-label="Evaluator type"
          onChange={(e) => onComposerChange({ type: e.value })}
        />
        <InputText
          placeholder={lengthType ? 'Number' : 'Value'}
          aria-label="Evaluator value"
          value={composer.value}
          onChange={(e) => onComposerChange({ value: e.target.value })}
          onKeyDown={onValueEnter}
        />
        <Button label="Add" size="small" disabled={full} onClick={add} />
      </div>
      {rules.length > 0 && (
        <ul className={styles.rules}>
          {rules.map((rule, i) => (
            // Rules have no ids: a rule is its place in the list.
            <li key={i} className={styles.rule}>
              <span className={styles.ruleText}>
                {ruleName(rule, i)} · {rule.type !== undefined && rule.type !== null && String(rule.type) !== '' ? String(rule.type) : 'rule'}
              </span>
              <Button
                label="Remove"
                size="small"
                text
                severity="danger"
                onClick={() => editModelParameters(removeRuleChange(i))}
              />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
